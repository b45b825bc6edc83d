// The files the page is made of, built into brix-view (embed.cmake writes their definitions):
// the page template, its style and script (and the live module), and three.js as npm installed it.
// Read-only.
#ifndef BRIX_TOOLS_VIEW_ASSETS_H
#define BRIX_TOOLS_VIEW_ASSETS_H

#include <cstddef>

extern const unsigned char kViewHtml[];
extern const size_t kViewHtmlSize;
extern const unsigned char kViewCss[];
extern const size_t kViewCssSize;
extern const unsigned char kViewJs[];
extern const size_t kViewJsSize;
extern const unsigned char kViewLiveJs[];
extern const size_t kViewLiveJsSize;
extern const unsigned char kThreeModule[];
extern const size_t kThreeModuleSize;

#endif
