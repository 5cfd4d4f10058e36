// The accumulator of one validation's inspection stages. Every field starts as its
// summary's empty value; the staged run fills them in stage order and the rule
// evaluation reads them.
#pragma once

#include "actions.h"
#include "annotations.h"
#include "content_support.h"
#include "document_features.h"
#include "font_embedding.h"
#include "forms.h"
#include "graphics.h"
#include "icc_based.h"
#include "inspection_plan.h"
#include "stream_safety.h"
#include "syntax.h"
#include "unicode_names.h"
#include "xobject.h"

namespace dorv::model {

struct InspectionSummary {
    HeaderSummary header;
    ContentExecutionSummary content;
    FontEmbeddingSummary font_embedding;
    IccBasedSummary icc_based;
    XObjectSummary xobjects;
    GraphicsSummary graphics;
    AnnotationSummary annotations;
    ActionSummary actions;
    FormSummary forms;
    DocumentFeatureSummary document_features;
    ObjectLimitsSummary object_limits;
    StreamSafetySummary stream_safety;
    UnicodeNameSummary unicode_names;
};

}  // namespace dorv::model
