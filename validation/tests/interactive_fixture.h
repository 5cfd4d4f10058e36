// Documents for the annotation, action and form stage tests: a fixture loaded with
// its page list, and the names of the non-empty finding lists of a summary.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalog.h"
#include "page_tree.h"
#include "testing/pdf_files.h"

namespace dorv::testing {

struct LoadedPages {
    std::shared_ptr<const pdf::Document> document;
    std::vector<PageEntry> pages;
};

// Object 1 must be the catalog; its /Pages tree gives the page list (empty when the
// catalog has none), collected under `limits`.
inline LoadedPages load_with_pages(const PdfBuilder& fixture,
                                   const SafetyLimits& limits = SafetyLimits{}) {
    LoadedPages out;
    out.document = load_strict(fixture.build());
    if (!out.document) {
        return out;
    }
    auto catalog = catalog::resolve_catalog(*out.document, SafetyLimits{});
    if (!catalog || !*catalog) {
        return out;
    }
    auto pages = page_tree::collect_pages(*out.document, *(*catalog)->dictionary, limits);
    if (pages) {
        out.pages = std::move(*pages);
    }
    return out;
}

// A one-page document: catalog 1 (with `catalog_entries`), pages 2, page 3 with a 200 by
// 200 media box and `page_entries`.
inline PdfBuilder one_page(std::string catalog_entries, std::string page_entries) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_entries + " >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + page_entries + " >>");
    return fixture;
}

// Collects the names of the non-empty lists: NAMES(summary, field, ...).
struct ListNames {
    std::set<std::string> names;
    void add(const char* name, const std::vector<RuleFailure>& list) {
        if (!list.empty()) {
            names.insert(name);
        }
    }
};

}  // namespace dorv::testing
