// The predefined XMP 2004 schemas (with the PDF/A-2/3 additions), the type-key
// language shared with extension schemas, and the value-shape tests.
#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "metadata.h"
#include "metadata_internal.h"
#include "platform/unicode/unicode.h"
#include "platform/xpath/xpath.h"

namespace dorv::metadata {

namespace {

// One namespace of a predefined-property table: its local names with their type
// keys, written "name=type" and separated by commas.
struct TableGroup {
    // Namespace URI, compared exactly as given, with no normalization.
    std::string_view ns;
    // Comma-separated "name=type" pairs, parsed by for_each_entry. A name may repeat, and the
    // first one wins.
    std::string_view entries;
};

// Type keys are in the lower-case, container-first form that xmp_type_key yields, such as "seq
// integer" and "lang alt", so shape_matches can read them directly.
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
    {"http://ns.adobe.com/pdf/1.3/", "Keywords=text,PDFVersion=text,Producer=agentname"},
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
    {"http://ns.adobe.com/xap/1.0/bj/", "JobRef=bag job"},
    {"http://ns.adobe.com/xap/1.0/mm/",
     "DerivedFrom=resourceref,DocumentID=uri,History=seq resourceevent,InstanceID=uri,"
     "LastURL=url,ManageTo=uri,ManageUI=uri,ManagedFrom=resourceref,Manager=agentname,"
     "ManagerVariant=text,RenditionClass=renditionclass,RenditionOf=resourceref,"
     "RenditionParams=text,SaveID=integer,VersionID=text,Versions=seq version"},
    {"http://ns.adobe.com/xap/1.0/rights/",
     "Certificate=url,Marked=boolean,Owner=bag propername,UsageTerms=lang alt,"
     "WebStatement=url"},
    {"http://ns.adobe.com/xap/1.0/t/pg/", "MaxPageSize=dimensions,NPages=integer"},
    {"http://ns.adobe.com/xap/1.0/",
     "Advisory=bag text,BaseURL=url,CreateDate=date,CreatorTool=agentname,"
     "Identifier=bag text,MetadataDate=date,ModifyDate=date,Nickname=text,"
     "Thumbnails=alt thumbnail"},
    {"http://purl.org/dc/elements/1.1/",
     "contributor=bag propername,coverage=text,creator=seq propername,date=seq date,"
     "description=lang alt,format=mimetype,identifier=text,language=bag locale,"
     "publisher=bag propername,relation=bag text,rights=lang alt,source=text,"
     "subject=bag text,title=lang alt,type=bag text"},
    {"http://www.aiim.org/pdfa/ns/id/", "amd=text,conformance=text,part=integer"},
};
// Consulted before kBaseTable only when PDF/A-2 or 3 rules apply. An entry here replaces the base
// one, for example photoshop SupplementalCategories becomes "bag text" instead of "text", and it
// also adds namespaces that are absent from the base table.
constexpr TableGroup kPart23Table[] = {
    {"http://www.aiim.org/pdfa/ns/id/", "corr=text"},
    {"http://ns.adobe.com/xap/1.0/", "Label=text,Rating=real"},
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
    {"http://ns.adobe.com/exif/1.0/aux/", "Lens=text,SerialNumber=text"},
    {"http://ns.adobe.com/photoshop/1.0/", "SupplementalCategories=bag text"},
    {"http://ns.adobe.com/exif/1.0/", "ExifVersion=text,FlashpixVersion=text,GPSMeasureMode=text"},
};

// The structured value types: the namespace of their fields and the fields,
// written "name=type" and separated by commas.
struct StructuredType {
    // The type key, as it appears after a "name=" in the tables above.
    std::string_view key;
    // Every field of a value of this type must be in this namespace.
    std::string_view field_namespace;
    // Comma-separated "name=type" pairs, scanned linearly by StructuredXmpType::field_type on each
    // lookup.
    std::string_view fields;
};

// Searched linearly by structured_xmp_type. Field types may name other entries here, for example
// "version" uses "resourceevent", so checking nests.
constexpr StructuredType kStructuredTypes[] = {
    {"cfapattern", "http://ns.adobe.com/exif/1.0/",
     "Values=seq integer,Columns=integer,Rows=integer"},
    {"colorant", "http://ns.adobe.com/xap/1.0/g/",
     "swatchName=text,mode=text,type=text,cyan=real,magenta=real,yellow=real,"
     "black=real,red=integer,green=integer,blue=integer,L=real,A=integer,B=integer"},
    {"devicesettings", "http://ns.adobe.com/exif/1.0/",
     "Columns=integer,Settings=seq text,Rows=integer"},
    {"dimensions", "http://ns.adobe.com/xap/1.0/sType/Dimensions#", "h=real,unit=text,w=real"},
    {"flash", "http://ns.adobe.com/exif/1.0/",
     "Function=boolean,Return=text,RedEyeMode=boolean,Fired=boolean,Mode=text"},
    {"font", "http://ns.adobe.com/xap/1.0/sType/Font#",
     "fontName=text,fontFamily=text,fontFace=text,fontType=text,versionString=text,"
     "composite=boolean,fontFileName=text,childFontFiles=seq text"},
    {"job", "http://ns.adobe.com/xap/1.0/sType/Job#", "name=text,url=url,id=text"},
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
    {"projectlink", "http://ns.adobe.com/xmp/1.0/DynamicMedia/", "path=uri,type=text"},
    {"resamplestretch", "http://ns.adobe.com/xmp/1.0/DynamicMedia/", "quality=text"},
    {"time", "http://ns.adobe.com/xmp/1.0/DynamicMedia/", "value=integer,scale=rational"},
    {"timecode", "http://ns.adobe.com/xmp/1.0/DynamicMedia/", "timeValue=text,timeFormat=text"},
    {"timescalestretch", "http://ns.adobe.com/xmp/1.0/DynamicMedia/",
     "frameSize=real,frameOverlappingPercentage=real,quality=text"},
};

// Splits "name=type,name=type" into its entries.
template <typename F>
void for_each_entry(std::string_view entries, F&& f) {
    // An empty string yields no calls, and a trailing comma leaves an empty rest that ends the
    // loop. An entry without '=' gives an npos split, and since npos + 1 wraps to 0, both name and
    // type are then the whole entry.
    while (!entries.empty()) {
        std::size_t comma = entries.find(',');
        std::string_view entry = entries.substr(0, comma);
        std::size_t eq = entry.find('=');
        f(entry.substr(0, eq), entry.substr(eq + 1));
        // The last entry has no comma after it. Removing npos + 1 would wrap around, so the loop
        // leaves here instead.
        if (comma == std::string_view::npos) {
            break;
        }
        entries.remove_prefix(comma + 1);
    }
}

// The entries of one namespace of a table, sorted by name; where a name occurs
// twice, the one the table gives first.
struct SortedGroup {
    std::string_view ns;
    std::vector<std::pair<std::string_view, std::string_view>> entries;  // name, type key
};

// Merges every group of one namespace into one list, then sorts it for binary search. The stable
// sort keeps table order among equal names, so the unique step keeps the entry written first.
std::vector<SortedGroup> sorted_groups(std::span<const TableGroup> table) {
    std::vector<SortedGroup> groups;
    for (const TableGroup& group : table) {
        auto same = std::find_if(groups.begin(), groups.end(),
                                 [&](const SortedGroup& g) { return g.ns == group.ns; });
        if (same == groups.end()) {
            // Groups are only appended during building and never changed afterwards, so the
            // pointers that groups_of stores into this vector stay valid.
            same = groups.insert(groups.end(), SortedGroup{group.ns, {}});
        }
        for_each_entry(group.entries, [&](std::string_view name, std::string_view type) {
            same->entries.emplace_back(name, type);
        });
    }
    for (SortedGroup& group : groups) {
        auto& entries = group.entries;
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        entries.erase(std::unique(entries.begin(), entries.end(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; }),
                      entries.end());
    }
    return groups;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Full Unicode lower-casing; declared type names are nearly always ASCII,
// which needs no case-mapping tables.
std::string lower_case(std::string_view text) {
    // Any byte at or above 0x80 sends the whole string through the Unicode full lower-casing.
    // Otherwise, only A to Z are shifted, by 32.
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return unicode::to_lower_full(text);
    }
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return out;
}

}  // namespace

namespace {

// The groups of both tables for one namespace, found with one hash lookup:
// every property of every packet is looked up several times.
struct NamespaceGroups {
    // Null when the namespace has no group in that table.
    const SortedGroup* part23 = nullptr;
    const SortedGroup* base = nullptr;
};

const NamespaceGroups* groups_of(std::string_view ns) {
    // Built once, on first use. C++ guarantees that initializing these function-local statics is
    // done once even when several threads call at the same time.
    static const std::vector<SortedGroup> part23 = sorted_groups(kPart23Table);
    static const std::vector<SortedGroup> base = sorted_groups(kBaseTable);
    // Keys are string_views into the constexpr tables, which live for the whole program. A
    // namespace found in only one table keeps a null pointer for the other.
    static const std::unordered_map<std::string_view, NamespaceGroups> index = [] {
        std::unordered_map<std::string_view, NamespaceGroups> map;
        for (const SortedGroup& group : part23) {
            map[group.ns].part23 = &group;
        }
        for (const SortedGroup& group : base) {
            map[group.ns].base = &group;
        }
        return map;
    }();
    const auto found = index.find(ns);
    return found == index.end() ? nullptr : &found->second;
}

// Binary search over the name-sorted entries. A null group, or a name not present, gives nullopt.
std::optional<std::string_view> lookup_in(const SortedGroup* group, std::string_view name) {
    if (group == nullptr) {
        return std::nullopt;
    }
    const auto at = std::lower_bound(
        group->entries.begin(), group->entries.end(), name,
        [](const auto& entry, std::string_view wanted) { return entry.first < wanted; });
    if (at != group->entries.end() && at->first == name) {
        return at->second;
    }
    return std::nullopt;
}

}  // namespace

// Under PDF/A-2 or 3, a part-2/3 entry wins over the base entry of the same name. Otherwise only
// the base table is read.
std::optional<std::string_view> predefined_xmp2004_type(std::string_view ns, std::string_view name,
                                                        bool pdfa_2_or_3) {
    const NamespaceGroups* groups = groups_of(ns);
    if (groups == nullptr) {
        return std::nullopt;
    }
    if (pdfa_2_or_3) {
        if (auto type = lookup_in(groups->part23, name)) {
            return type;
        }
    }
    return lookup_in(groups->base, name);
}

// A namespace that exists only in kPart23Table is predefined only when pdfa_2_or_3 is set.
bool predefined_xmp2004_namespace(std::string_view ns, bool pdfa_2_or_3) {
    const NamespaceGroups* groups = groups_of(ns);
    return groups != nullptr &&
           ((pdfa_2_or_3 && groups->part23 != nullptr) || groups->base != nullptr);
}

// Strips every byte up to 0x20 from both ends, which covers ASCII controls and space. A string
// made only of such bytes becomes empty.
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

// Builds the comparable form of a declared type name: lower-cased, with the choice wording
// removed, trimmed, and with a bare container word given text items.
std::string xmp_type_key(std::string_view declared) {
    const std::string lower = lower_case(declared);
    const std::string_view text = lower;

    // "open choice of X" / "closed choice of X" / "choice of X" name the
    // vocabulary of X, not a type of their own: drop the wording.
    constexpr std::string_view kChoice = "choice ";
    std::string out;
    std::size_t cursor = 0;
    std::size_t search = 0;
    while (true) {
        // Worked example: "bag open choice of text" finds "choice " at 9. The text before it ends
        // with "open ", so removal starts at 4 and out becomes "bag ". The cursor skips "choice "
        // and "of " to reach 19, and the tail appends "text", giving "bag text".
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
        // "of " is dropped only right after "choice ", so "choice text" keeps "text" as it is.
        if (text.substr(cursor).starts_with("of ")) {
            cursor += 3;
        }
        search = i + kChoice.size();
    }
    if (cursor < text.size()) {
        out.append(text.substr(cursor));
    }
    // Handles a trailing "choice" with no following space, which the search cannot find. For
    // example, "open choice" becomes empty here, and then becomes "text" below.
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
    // "lang alt" is a complete key and must not become "lang alt text" through the "alt" test
    // below.
    if (ends_with(key, "lang alt")) {
        return key;
    }
    // A bare container gets text items. For example, "seq" becomes "seq text", and "bag" becomes
    // "bag text".
    if (ends_with(key, "bag") || ends_with(key, "seq") || ends_with(key, "alt")) {
        key += " text";
    }
    return key;
}

// Built once and kept for the whole program, in alphabetical order. It holds element type keys
// only, with no "bag"/"seq"/"alt" container forms apart from "lang alt".
const std::vector<std::string>& base_xmp_types() {
    static const std::vector<std::string> kTypes = {
        "agentname",     "any",           "boolean",        "cfapattern",
        "colorant",      "date",          "devicesettings", "dimensions",
        "flash",         "gpscoordinate", "integer",        "job",
        "lang alt",      "locale",        "mimetype",       "oecf/sfr",
        "propername",    "rational",      "real",           "renditionclass",
        "resourceevent", "resourceref",   "text",           "thumbnail",
        "uri",           "url",           "version",        "xpath"};
    return kTypes;
}

// Strips leading container words until a known type is found. For example, "Seq Bag Integer" gives
// the key "seq bag integer". It then tries "bag integer", then "integer", and is true if "integer"
// is known.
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
        // Only bag, seq and alt may be stripped. An unknown "lang alt" stops here, because "lang"
        // is not a container.
        if (container != "bag" && container != "seq" && container != "alt") {
            return false;
        }
        k.remove_prefix(space + 1);
    }
}

// Linear search of kStructuredTypes. The result holds views into the constexpr table.
std::optional<StructuredXmpType> structured_xmp_type(std::string_view key) {
    for (const StructuredType& type : kStructuredTypes) {
        if (type.key == key) {
            return StructuredXmpType{type.field_namespace, type.fields};
        }
    }
    return std::nullopt;
}

// Scans every entry on each call. When a name repeats, the first match is kept.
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
    // At most four digits are counted, so a fifth digit cannot slip past the range test below.
    while (degrees < v.size() && degrees < 4 && is_ascii_digit(v[degrees])) {
        ++degrees;
    }
    // One to three degree digits, then exactly seven more characters. For example, "48,51.12N" has
    // 2 + 7 = 9 characters, with rest ",51.12N".
    if (degrees < 1 || degrees > 3 || v.size() != degrees + 7) {
        return false;
    }
    std::string_view rest = v.substr(degrees);
    return rest[0] == ',' && is_ascii_digit(rest[1]) && is_ascii_digit(rest[2]) &&
           (rest[3] == ',' || rest[3] == '.') && is_ascii_digit(rest[4]) &&
           is_ascii_digit(rest[5]) &&
           (rest[6] == 'N' || rest[6] == 'S' || rest[6] == 'E' || rest[6] == 'W');
}

// The byte set allowed in both the type part and the subtype part.
bool mime_type_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.' || c == '_';
}

// Split at the first slash, and both sides must be non-empty and use only allowed bytes.
// "application/pdf" passes, while "text/", "/pdf", "a/b/c" and anything with parameters fail,
// because '/', ';' and spaces are not allowed bytes.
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

namespace dorv::metadata {

namespace {

// Value shapes descend one element level per step; the XML guards keep packets
// within 128 levels, so this bound is only a backstop for unguarded trees.
constexpr int kMaxShapeDepth = 256;

// Declared ahead because the struct checks below recurse into it.
bool shape_matches(const XmpProperty& p, std::string_view type_name, const DeclaredTypes* declared,
                   int depth);

// The same namespace and local test as is_xml_lang in the RDF checks, done over an item's
// attributes.
bool has_xml_lang(const Node& item) {
    for (const Attr& a : attributes_of(item)) {
        if (attr_ns(a) == kXmlNamespace && attr_local(a) == "lang") {
            return true;
        }
    }
    return false;
}

// A non-structured extension type accepts any simple value. A structured one needs every field
// present to be in its namespace and declared in it, with a matching shape. Fields not present are
// not required, so an empty struct passes.
bool extension_xmp_value_matches(const XmpProperty& p, const ExtensionTypeDefinition& definition,
                                 const DeclaredTypes* declared, int depth) {
    const auto* structured = std::get_if<ExtensionTypeDefinition::Structured>(&definition.kind);
    if (!structured) {
        return p.is_simple();
    }
    std::optional<std::vector<XmpProperty>> fields = structured_xmp_fields(p);
    if (!fields) {
        return false;
    }
    for (const XmpProperty& f : *fields) {
        if (f.namespace_uri() != structured->namespace_uri) {
            return false;
        }
        auto field = structured->fields.find(std::string(f.name()));
        if (field == structured->fields.end() ||
            !shape_matches(f, field->second, declared, depth + 1)) {
            return false;
        }
    }
    return true;
}

// The same rule for the predefined structured types, with field types read from the comma list.
bool structured_xmp_value_matches(const XmpProperty& p, const StructuredXmpType& type,
                                  const DeclaredTypes* declared, int depth) {
    std::optional<std::vector<XmpProperty>> fields = structured_xmp_fields(p);
    if (!fields) {
        return false;
    }
    for (const XmpProperty& f : *fields) {
        if (f.namespace_uri() != type.field_namespace) {
            return false;
        }
        std::optional<std::string_view> field_type = type.field_type(f.name());
        if (!field_type || !shape_matches(f, *field_type, declared, depth + 1)) {
            return false;
        }
    }
    return true;
}

bool shape_matches(const XmpProperty& p, std::string_view type_name, const DeclaredTypes* declared,
                   int depth) {
    // Past the bound, the value is reported as not matching rather than checked further.
    if (depth > kMaxShapeDepth) {
        return false;
    }
    const std::string key = xmp_type_key(type_name);
    std::optional<ArrayKind> container;
    std::string_view item_type;
    // "lang alt" is an Alt array whose own item test follows below, while "bag X", "seq X" and
    // "alt X" check each item against X.
    if (key == "lang alt") {
        container = ArrayKind::Alt;
        item_type = key;
    } else if (key.starts_with("bag ")) {
        container = ArrayKind::Bag;
    } else if (key.starts_with("seq ")) {
        container = ArrayKind::Seq;
    } else if (key.starts_with("alt ")) {
        container = ArrayKind::Alt;
    }
    if (container) {
        if (item_type.empty()) {
            // Views into `key`, which lives until the function returns, so the recursion below is
            // given valid text.
            item_type = std::string_view(key).substr(4);
        }
        // The container kind must match exactly: a Seq given where Bag is declared fails, and so
        // does a simple value given for any array type.
        if (p.array_kind() != container) {
            return false;
        }
        std::vector<const Node*> items = p.array_items();
        // An empty language alternative passes, and otherwise one item with xml:lang is enough.
        // Not every item needs one.
        if (item_type == "lang alt") {
            return items.empty() || std::any_of(items.begin(), items.end(),
                                                [](const Node* i) { return has_xml_lang(*i); });
        }
        // An empty array passes. Each item is wrapped as its own property and checked one level
        // deeper. For example, "bag seq integer" checks each item against "seq integer".
        return std::all_of(items.begin(), items.end(), [&](const Node* i) {
            return shape_matches(XmpProperty::element(*i), item_type, declared, depth + 1);
        });
    }
    if (key == "any") {
        return true;
    }
    // Declared extension types are looked up before the predefined structures, so a declared type
    // with the same key as a predefined structure is checked by its declared definition.
    if (declared) {
        auto found = declared->find(key);
        if (found != declared->end()) {
            return extension_xmp_value_matches(p, found->second, declared, depth);
        }
    }
    if (std::optional<StructuredXmpType> type = structured_xmp_type(key)) {
        return structured_xmp_value_matches(p, *type, declared, depth);
    }
    if (!p.is_simple()) {
        return false;
    }
    // A simple property with no value view is checked as the empty string, which only the
    // unchecked types accept.
    return scalar_xmp_value_matches(key, value_view(p).value_or(std::string_view()));
}

// Builds "{namespace}name", the text used for findings.
std::string property_key(const XmpProperty& p, std::string_view ns) {
    std::string key = "{";
    key += ns;
    key += '}';
    key += p.name();
    return key;
}

}  // namespace

// Unknown keys give false. Case matters: only "True" and "False" are accepted as boolean values.
bool scalar_xmp_value_matches(std::string_view key, std::string_view v) {
    if (key == "boolean") {
        return v == "True" || v == "False";
    }
    if (key == "integer") {
        // integer and real differ only in the flag passed to signed_decimal.
        return signed_decimal(v, false);
    }
    if (key == "real") {
        return signed_decimal(v, true);
    }
    if (key == "date") {
        return xmp_iso8601_date(v);
    }
    if (key == "gpscoordinate") {
        return gps_coordinate(v);
    }
    if (key == "xpath") {
        return xpath::compiles_as_xpath(v);
    }
    if (key == "mimetype") {
        return mime_type(v);
    }
    // These types accept any text value.
    constexpr std::string_view kUnchecked[] = {
        "text", "uri", "url", "rational", "locale", "agentname", "propername", "renditionclass"};
    return std::find(std::begin(kUnchecked), std::end(kUnchecked), key) != std::end(kUnchecked);
}

bool xmp_iso8601_date(std::string_view v) {
    return ParsedDate::from_xmp(v).has_value();
}

bool value_type_matches(const XmpProperty& property, std::string_view type_name,
                        const DeclaredTypes* declared) {
    // Starts the shape recursion at depth 0.
    return shape_matches(property, type_name, declared, 0);
}

// With no declared types, only the predefined structures and scalar keys are known.
bool predefined_value_type_matches(const XmpProperty& property, std::string_view type) {
    return value_type_matches(property, type, nullptr);
}

std::set<std::string> inspect_predefined_xmp_properties(const Node& rdf_root,
                                                        std::string_view xml_text,
                                                        bool pdfa_2_or_3) {
    return inspect_predefined_xmp_properties(xmp_properties(rdf_root, xml_text), pdfa_2_or_3);
}

// Lists properties in a predefined namespace whose name that namespace does not define.
// Unnamespaced properties are skipped, and the set drops repeats and sorts its entries.
std::set<std::string> inspect_predefined_xmp_properties(std::span<const XmpProperty> properties,
                                                        bool pdfa_2_or_3) {
    std::set<std::string> findings;
    for (const XmpProperty& p : properties) {
        std::optional<std::string_view> ns = p.namespace_uri();
        if (!ns) {
            continue;
        }
        if (predefined_xmp2004_namespace(*ns, pdfa_2_or_3) &&
            !predefined_xmp2004_type(*ns, p.name(), pdfa_2_or_3)) {
            findings.insert(property_key(p, *ns));
        }
    }
    return findings;
}

std::set<std::string> inspect_predefined_xmp_value_types(const Node& rdf_root,
                                                         std::string_view xml_text,
                                                         bool pdfa_2_or_3) {
    return inspect_predefined_xmp_value_types(xmp_properties(rdf_root, xml_text), pdfa_2_or_3);
}

// Reports wrong value shapes as "{ns}name (type)" and names missing from a predefined namespace as
// "{ns}name (undefined)". Properties in other namespaces are not checked.
std::set<std::string> inspect_predefined_xmp_value_types(std::span<const XmpProperty> properties,
                                                         bool pdfa_2_or_3) {
    std::set<std::string> findings;
    for (const XmpProperty& p : properties) {
        std::optional<std::string_view> ns = p.namespace_uri();
        if (!ns) {
            continue;
        }
        if (std::optional<std::string_view> type =
                predefined_xmp2004_type(*ns, p.name(), pdfa_2_or_3)) {
            if (!predefined_value_type_matches(p, *type)) {
                findings.insert(property_key(p, *ns) + " (" + std::string(*type) + ")");
            }
        } else if (predefined_xmp2004_namespace(*ns, pdfa_2_or_3)) {
            findings.insert(property_key(p, *ns) + " (undefined)");
        }
    }
    return findings;
}

}  // namespace dorv::metadata
