// What each inspection stage must do for a profile, and the numbering of the stages
// after which the staged run reports its progress. Kept apart from the stage
// accumulator so that every stage module can take its plan value without seeing the
// other stages' summaries.
#pragma once

#include <cstdint>
#include <optional>

#include "safety_limits.h"

namespace dorv::model {

// The stages after which the staged inspection run calls its callback, numbered in the
// order of their values (not the order in which they run: annotations run after forms).
enum class InspectionStage : uint8_t {
    DocumentFeatures = 0,
    Content = 1,
    IccBased = 2,
    XObjects = 3,
    Graphics = 4,
    Annotations = 5,
    Actions = 6,
    Forms = 7,
    DocumentFeaturesComplete = 8,
    StreamSafety = 9,
    UnicodeNames = 10,
    Complete = 11,
};

// A stage given NotApplicable returns its empty summary; the other two make it inspect.
enum class InspectionNeed : uint8_t {
    Required,
    NotApplicable,
    Unknown,
};

// The catalog-level and structure checks a profile asks of the document-features stage,
// one bit per group of checks.
struct FeatureDemand {
    uint16_t bits = 0;

    static constexpr uint16_t kStructureWalk = 0x0001;
    static constexpr uint16_t kStructureElementRules = 0x0002;
    static constexpr uint16_t kStructureNames = 0x0004;
    static constexpr uint16_t kPdfaElementLanguage = 0x0008;
    static constexpr uint16_t kPdfuaElementLanguage = 0x0010;
    static constexpr uint16_t kOptionalContentNames = 0x0020;
    static constexpr uint16_t kOptionalContentOrders = 0x0040;
    static constexpr uint16_t kNoEmbeddedFilesInNameTree = 0x0080;
    static constexpr uint16_t kEmbeddedFileNames = 0x0100;
    static constexpr uint16_t kEmbeddedFileObjectScan = 0x0200;
    static constexpr uint16_t kEmbeddedFileStreams = 0x0400;
    static constexpr uint16_t kEmbeddedFilesArePdfa = 0x0800;
    static constexpr uint16_t kAssociatedFiles = 0x1000;

    static FeatureDemand for_profile(ValidationProfile profile);

    // A plain bit test.
    bool contains(uint16_t bit) const { return (bits & bit) == bit; }
    bool needs_structure_names() const { return contains(kStructureNames); }

    friend bool operator==(const FeatureDemand&, const FeatureDemand&) = default;
};

struct InspectionPlan {
    FeatureDemand document_features;
    InspectionNeed font_details = InspectionNeed::Unknown;
    InspectionNeed xobjects = InspectionNeed::Unknown;
    InspectionNeed annotations = InspectionNeed::Unknown;
    InspectionNeed forms = InspectionNeed::Unknown;
    InspectionNeed actions = InspectionNeed::Unknown;
    InspectionNeed unicode_names = InspectionNeed::Unknown;

    static InspectionPlan for_profile(ValidationProfile profile);

    // Settles the Unknown needs of the font, XObject, annotation, form and action stages
    // from what the content stage (and the catalog) showed: yes makes them Required, no
    // NotApplicable, an unknown fact leaves them Unknown. Required and NotApplicable
    // needs never change, nor do the document-features demand and the Unicode-name need.
    InspectionPlan after_content_discovery(std::optional<bool> font_uses,
                                           std::optional<bool> xobject_uses,
                                           std::optional<bool> annotations,
                                           std::optional<bool> form_candidates,
                                           std::optional<bool> action_candidates) const;

    friend bool operator==(const InspectionPlan&, const InspectionPlan&) = default;
};

}  // namespace dorv::model
