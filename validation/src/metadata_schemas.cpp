// The predefined XMP 2004 schemas (with the PDF/A-2/3 additions), the type-key
// language shared with extension schemas, and the value-shape tests.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "metadata_internal.h"
#include "platform/unicode/unicode.h"

namespace dorv::metadata {

namespace {

// One namespace of a predefined-property table: its local names with their type
// keys, written "name=type" and separated by commas.
struct TableGroup {
    std::string_view ns;
    std::string_view entries;
};

constexpr TableGroup kBaseTable[] = {
    {"http://ns.adobe.com/exif/1.0/",
     "ApertureValue=rational,BrightnessValue=rational,CFAPattern=cfapattern,"
     "ColorSpace=integer,ComponentsConfiguration=seq integer,"
     "CompressedBitsPerPixel=rational,Contrast=integer,CustomRendered=integer,"
     "DateTimeDigitized=date,DateTimeOriginal=date,"
     "DeviceSettingDescription=devicesettings,DigitalZoomRatio=rational,"
     "ExifVersion=text,ExposureBiasValue=rational,ExposureIndex=rational,"
     "ExposureMode=integer,ExposureProgram=integer,ExposureTime=rational,"
     "FNumber=rational,FileSource=integer,Flash=flash,FlashEnergy=rational,"
     "FlashpixVersion=text,FocalLength=rational,FocalLengthIn35mmFilm=integer,"
     "FocalPlaneResolutionUnit=integer,FocalPlaneXResolution=rational,"
     "FocalPlaneYResolution=rational,GPSAltitude=rational,GPSAltitudeRef=integer,"
     "GPSAreaInformation=text,GPSDOP=rational,GPSDestBearing=rational,"
     "GPSDestBearingRef=text,GPSDestDistance=rational,GPSDestDistanceRef=text,"
     "GPSDestLatitude=gpscoordinate,GPSDestLongitude=gpscoordinate,"
     "GPSDifferential=integer,GPSImgDirection=rational,GPSImgDirectionRef=text,"
     "GPSLatitude=gpscoordinate,GPSLongitude=gpscoordinate,GPSMapDatum=text,"
     "GPSMeasureMode=integer,GPSProcessingMethod=text,GPSSatellites=text,"
     "GPSSpeed=rational,GPSSpeedRef=text,GPSStatus=text,GPSTimeStamp=date,"
     "GPSTrack=rational,GPSTrackRef=text,GPSVersionID=text,GainControl=integer,"
     "ISOSpeedRatings=seq integer,ImageUniqueID=text,LightSource=integer,"
     "MakerNote=text,MaxApertureValue=rational,MeteringMode=integer,OECF=oecf/sfr,"
     "PixelXDimension=integer,PixelYDimension=integer,RelatedSoundFile=text,"
     "Saturation=integer,SceneCaptureType=integer,SceneType=integer,"
     "SensingMethod=integer,Sharpness=integer,ShutterSpeedValue=rational,"
     "SpatialFrequencyResponse=oecf/sfr,SpectralSensitivity=text,"
     "SubjectArea=seq integer,SubjectDistance=rational,SubjectDistanceRange=integer,"
     "SubjectLocation=seq integer,UserComment=lang alt,WhiteBalance=integer"},
    {"http://ns.adobe.com/pdf/1.3/",
     "Keywords=text,PDFVersion=text,Producer=agentname"},
    {"http://ns.adobe.com/photoshop/1.0/",
     "AuthorsPosition=text,CaptionWriter=propername,Category=text,City=text,"
     "Country=text,Credit=text,DateCreated=date,Headline=text,Instructions=text,"
     "Source=text,State=text,SupplementalCategories=text,TransmissionReference=text,"
     "Urgency=integer"},
    {"http://ns.adobe.com/tiff/1.0/",
     "Artist=propername,BitsPerSample=seq integer,Compression=integer,"
     "Copyright=lang alt,DateTime=date,ImageDescription=lang alt,ImageLength=integer,"
     "ImageWidth=integer,Make=propername,Model=propername,Orientation=integer,"
     "PhotometricInterpretation=integer,PlanarConfiguration=integer,"
     "PrimaryChromaticities=seq rational,ReferenceBlackWhite=seq rational,"
     "ResolutionUnit=integer,SamplesPerPixel=integer,Software=agentname,"
     "TransferFunction=seq integer,WhitePoint=seq rational,XResolution=rational,"
     "YCbCrCoefficients=seq rational,YCbCrPositioning=integer,"
     "YCbCrSubSampling=seq integer,YResolution=rational"},
    {"http://ns.adobe.com/xap/1.0/bj/",
     "JobRef=bag job"},
    {"http://ns.adobe.com/xap/1.0/mm/",
     "DerivedFrom=resourceref,DocumentID=uri,History=seq resourceevent,InstanceID=uri,"
     "LastURL=url,ManageTo=uri,ManageUI=uri,ManagedFrom=resourceref,Manager=agentname,"
     "ManagerVariant=text,RenditionClass=renditionclass,RenditionOf=resourceref,"
     "RenditionParams=text,SaveID=integer,VersionID=text,Versions=seq version"},
    {"http://ns.adobe.com/xap/1.0/rights/",
     "Certificate=url,Marked=boolean,Owner=bag propername,UsageTerms=lang alt,"
     "WebStatement=url"},
    {"http://ns.adobe.com/xap/1.0/t/pg/",
     "MaxPageSize=dimensions,NPages=integer"},
    {"http://ns.adobe.com/xap/1.0/",
     "Advisory=bag text,BaseURL=url,CreateDate=date,CreatorTool=agentname,"
     "Identifier=bag text,MetadataDate=date,ModifyDate=date,Nickname=text,"
     "Thumbnails=alt thumbnail"},
    {"http://purl.org/dc/elements/1.1/",
     "contributor=bag propername,coverage=text,creator=seq propername,date=seq date,"
     "description=lang alt,format=mimetype,identifier=text,language=bag locale,"
     "publisher=bag propername,relation=bag text,rights=lang alt,source=text,"
     "subject=bag text,title=lang alt,type=bag text"},
    {"http://www.aiim.org/pdfa/ns/id/",
     "amd=text,conformance=text,part=integer"},
};
constexpr TableGroup kPart23Table[] = {
    {"http://www.aiim.org/pdfa/ns/id/",
     "corr=text"},
    {"http://ns.adobe.com/xap/1.0/",
     "Label=text,Rating=real"},
    {"http://ns.adobe.com/xap/1.0/t/pg/",
     "Fonts=bag font,Colorants=seq colorant,PlateNames=seq text"},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/",
     "projectRef=projectlink,videoFrameRate=text,videoFrameSize=dimensions,"
     "videoPixelAspectRatio=rational,videoAlphaUnityIsTransparent=boolean,"
     "videoAlphaPremultipleColor=colorant,videoCompressor=text,"
     "audioSampleRate=integer,audioCompressor=text,speakerPlacement=text,"
     "fileDataRate=rational,tapeName=text,altTapeName=text,startTimecode=timecode,"
     "altTimecode=timecode,duration=time,scene=text,shotName=text,shotDate=date,"
     "shotLocation=text,logComment=text,markers=seq marker,contributedMedia=bag media,"
     "absPeakAudioFilePath=uri,relativePeakAudioFilePath=uri,videoModDate=date,"
     "audioModDate=date,metadataModDate=date,artist=text,album=text,"
     "trackNumber=integer,genre=text,copyright=text,releaseDate=date,composer=text,"
     "engineer=text,tempo=real,instrument=text,introTime=time,outCue=time,"
     "relativeTimestamp=time,loop=boolean,numberOfBeats=real,"
     "timeScaleParams=timescalestretch,resampleParams=resamplestretch,"
     "beatSpliceParams=beatsplicestretch,videoPixelDepth=text,videoColorSpace=text,"
     "videoAlphaMode=text,videoFieldOrder=text,pullDown=text,audioSampleType=text,"
     "audioChannelType=text,key=text,stretchMode=text,timeSignature=text,"
     "scaleType=text"},
    {"http://ns.adobe.com/camera-raw-settings/1.0/",
     "AutoBrightness=boolean,AutoContrast=boolean,AutoExposure=boolean,"
     "AutoShadows=boolean,BlueHue=integer,BlueSaturation=integer,Brightness=integer,"
     "CameraProfile=text,ChromaticAberrationB=integer,ChromaticAberrationR=integer,"
     "ColorNoiseReduction=integer,Contrast=integer,CropTop=real,CropLeft=real,"
     "CropBottom=real,CropRight=real,CropAngle=real,CropWidth=real,CropHeight=real,"
     "CropUnits=integer,Exposure=real,GreenHue=integer,GreenSaturation=integer,"
     "HasCrop=boolean,HasSettings=boolean,LuminanceSmoothing=integer,RawFileName=text,"
     "RedHue=integer,RedSaturation=integer,Saturation=integer,Shadows=integer,"
     "ShadowTint=integer,Sharpness=integer,Temperature=integer,Tint=integer,"
     "ToneCurveName=text,Version=text,VignetteAmount=integer,VignetteMidpoint=integer,"
     "WhiteBalance=text,ToneCurve=seq text"},
    {"http://ns.adobe.com/exif/1.0/aux/",
     "Lens=text,SerialNumber=text"},
    {"http://ns.adobe.com/photoshop/1.0/",
     "SupplementalCategories=bag text"},
    {"http://ns.adobe.com/exif/1.0/",
     "ExifVersion=text,FlashpixVersion=text,GPSMeasureMode=text"},
};

// The structured value types: the namespace of their fields and the fields,
// written "name=type" and separated by commas.
struct StructuredType {
    std::string_view key;
    std::string_view field_namespace;
    std::string_view fields;
};

constexpr StructuredType kStructuredTypes[] = {
    {"cfapattern", "http://ns.adobe.com/exif/1.0/",
     "Values=seq integer,Columns=integer,Rows=integer"},
    {"colorant", "http://ns.adobe.com/xap/1.0/g/",
     "swatchName=text,mode=text,type=text,cyan=real,magenta=real,yellow=real,"
     "black=real,red=integer,green=integer,blue=integer,L=real,A=integer,B=integer"},
    {"devicesettings", "http://ns.adobe.com/exif/1.0/",
     "Columns=integer,Settings=seq text,Rows=integer"},
    {"dimensions", "http://ns.adobe.com/xap/1.0/sType/Dimensions#",
     "h=real,unit=text,w=real"},
    {"flash", "http://ns.adobe.com/exif/1.0/",
     "Function=boolean,Return=text,RedEyeMode=boolean,Fired=boolean,Mode=text"},
    {"font", "http://ns.adobe.com/xap/1.0/sType/Font#",
     "fontName=text,fontFamily=text,fontFace=text,fontType=text,versionString=text,"
     "composite=boolean,fontFileName=text,childFontFiles=seq text"},
    {"job", "http://ns.adobe.com/xap/1.0/sType/Job#",
     "name=text,url=url,id=text"},
    {"oecf/sfr", "http://ns.adobe.com/exif/1.0/",
     "Names=seq text,Values=seq rational,Columns=integer,Rows=integer"},
    {"resourceevent", "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#",
     "softwareAgent=agentname,action=text,instanceID=uri,parameters=text,when=date"},
    {"resourceref", "http://ns.adobe.com/xap/1.0/sType/ResourceRef#",
     "managerVariant=text,manageUI=uri,versionID=text,instanceID=uri,"
     "manager=agentname,renditionParams=text,manageTo=uri,documentID=uri,"
     "renditionClass=renditionclass"},
    {"thumbnail", "http://ns.adobe.com/xap/1.0/g/img/",
     "width=integer,format=text,image=text,height=integer"},
    {"version", "http://ns.adobe.com/xap/1.0/sType/Version#",
     "comments=text,modifyDate=date,event=resourceevent,version=text,modifier=propername"},
    {"beatsplicestretch", "http://ns.adobe.com/xmp/1.0/DynamicMedia/",
     "useFileBeatsMarker=boolean,riseInDecibel=real,riseInTimeDuration=time"},
    {"marker", "http://ns.adobe.com/xmp/1.0/DynamicMedia/",
     "startTime=any,duration=any,comment=text,name=text,location=uri,target=text,type=text"},
    {"media", "http://ns.adobe.com/xmp/1.0/DynamicMedia/",
     "path=uri,track=text,startTime=time,duration=time,managed=boolean,webStatement=uri"},
    {"projectlink", "http://ns.adobe.com/xmp/1.0/DynamicMedia/",
     "path=uri,type=text"},
    {"resamplestretch", "http://ns.adobe.com/xmp/1.0/DynamicMedia/",
     "quality=text"},
    {"time", "http://ns.adobe.com/xmp/1.0/DynamicMedia/",
     "value=integer,scale=rational"},
    {"timecode", "http://ns.adobe.com/xmp/1.0/DynamicMedia/",
     "timeValue=text,timeFormat=text"},
    {"timescalestretch", "http://ns.adobe.com/xmp/1.0/DynamicMedia/",
     "frameSize=real,frameOverlappingPercentage=real,quality=text"},
};


// Splits "name=type,name=type" into its entries.
template <typename F>
void for_each_entry(std::string_view entries, F&& f) {
    while (!entries.empty()) {
        std::size_t comma = entries.find(',');
        std::string_view entry = entries.substr(0, comma);
        std::size_t eq = entry.find('=');
        f(entry.substr(0, eq), entry.substr(eq + 1));
        if (comma == std::string_view::npos) {
            break;
        }
        entries.remove_prefix(comma + 1);
    }
}

std::optional<std::string_view> lookup_in(std::span<const TableGroup> table, std::string_view ns,
                                          std::string_view name) {
    for (const TableGroup& group : table) {
        if (group.ns != ns) {
            continue;
        }
        std::optional<std::string_view> found;
        for_each_entry(group.entries, [&](std::string_view n, std::string_view type) {
            if (!found && n == name) {
                found = type;
            }
        });
        if (found) {
            return found;
        }
    }
    return std::nullopt;
}

bool namespace_in(std::span<const TableGroup> table, std::string_view ns) {
    return std::any_of(table.begin(), table.end(),
                       [&](const TableGroup& g) { return g.ns == ns; });
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string_view> predefined_xmp2004_type(std::string_view ns, std::string_view name,
                                                        bool pdfa_2_or_3) {
    if (pdfa_2_or_3) {
        if (auto type = lookup_in(kPart23Table, ns, name)) {
            return type;
        }
    }
    return lookup_in(kBaseTable, ns, name);
}

bool predefined_xmp2004_namespace(std::string_view ns, bool pdfa_2_or_3) {
    return (pdfa_2_or_3 && namespace_in(kPart23Table, ns)) || namespace_in(kBaseTable, ns);
}

std::string trim_control_and_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string xmp_type_key(std::string_view declared) {
    const std::string lower = unicode::to_lower_full(declared);
    const std::string_view text = lower;

    // "open choice of X" / "closed choice of X" / "choice of X" name the
    // vocabulary of X, not a type of their own: drop the wording.
    constexpr std::string_view kChoice = "choice ";
    std::string out;
    std::size_t cursor = 0;
    std::size_t search = 0;
    while (true) {
        std::size_t i = text.find(kChoice, search);
        if (i == std::string_view::npos) {
            break;
        }
        std::string_view before = text.substr(0, i);
        std::size_t removal = i;
        if (ends_with(before, "open ")) {
            removal = i - 5;
        } else if (ends_with(before, "closed ")) {
            removal = i - 7;
        }
        if (removal > cursor) {
            out.append(text.substr(cursor, removal - cursor));
        }
        cursor = i + kChoice.size();
        if (text.substr(cursor).starts_with("of ")) {
            cursor += 3;
        }
        search = i + kChoice.size();
    }
    if (cursor < text.size()) {
        out.append(text.substr(cursor));
    }
    if (ends_with(out, "choice")) {
        out.resize(out.size() - 6);
        if (ends_with(out, "open ")) {
            out.resize(out.size() - 5);
        } else if (ends_with(out, "closed ")) {
            out.resize(out.size() - 7);
        }
    }
    std::string key = trim_control_and_space(out);
    if (key.empty()) {
        return "text";
    }
    if (ends_with(key, "lang alt")) {
        return key;
    }
    if (ends_with(key, "bag") || ends_with(key, "seq") || ends_with(key, "alt")) {
        key += " text";
    }
    return key;
}

const std::vector<std::string>& base_xmp_types() {
    static const std::vector<std::string> types = {
        "agentname", "any",        "boolean",        "cfapattern",    "colorant",   "date",
        "devicesettings", "dimensions", "flash",     "gpscoordinate", "integer",    "job",
        "lang alt",  "locale",     "mimetype",       "oecf/sfr",      "propername", "rational",
        "real",      "renditionclass", "resourceevent", "resourceref", "text",      "thumbnail",
        "uri",       "url",        "version",        "xpath"};
    return types;
}

bool xmp_type_is_known(std::string_view type_name, const KnownTypes& known) {
    std::string key = xmp_type_key(type_name);
    std::string_view k = key;
    while (true) {
        if (known.contains(k)) {
            return true;
        }
        std::size_t space = k.find(' ');
        if (space == std::string_view::npos) {
            return false;
        }
        std::string_view container = k.substr(0, space);
        if (container != "bag" && container != "seq" && container != "alt") {
            return false;
        }
        k.remove_prefix(space + 1);
    }
}

std::optional<StructuredXmpType> structured_xmp_type(std::string_view key) {
    for (const StructuredType& type : kStructuredTypes) {
        if (type.key == key) {
            return StructuredXmpType{type.field_namespace, type.fields};
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> StructuredXmpType::field_type(std::string_view name) const {
    std::optional<std::string_view> found;
    for_each_entry(fields, [&](std::string_view n, std::string_view type) {
        if (!found && n == name) {
            found = type;
        }
    });
    return found;
}

bool gps_coordinate(std::string_view v) {
    // Degrees take one to three digits (longitudes reach 180), then two-digit
    // minutes, a separator, two digits of seconds or of decimal minutes, and
    // the direction letter.
    std::size_t degrees = 0;
    while (degrees < v.size() && degrees < 4 && is_ascii_digit(v[degrees])) {
        ++degrees;
    }
    if (degrees < 1 || degrees > 3 || v.size() != degrees + 7) {
        return false;
    }
    std::string_view rest = v.substr(degrees);
    return rest[0] == ',' && is_ascii_digit(rest[1]) && is_ascii_digit(rest[2]) &&
           (rest[3] == ',' || rest[3] == '.') && is_ascii_digit(rest[4]) &&
           is_ascii_digit(rest[5]) &&
           (rest[6] == 'N' || rest[6] == 'S' || rest[6] == 'E' || rest[6] == 'W');
}

bool mime_type_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '-' || c == '.' || c == '_';
}

bool mime_type(std::string_view v) {
    std::size_t slash = v.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == v.size()) {
        return false;
    }
    auto all_ok = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(),
                           [](char c) { return mime_type_byte(static_cast<unsigned char>(c)); });
    };
    return all_ok(v.substr(0, slash)) && all_ok(v.substr(slash + 1));
}

}  // namespace dorv::metadata
