// The viewer page's fixed parts, embedded into nodeloom-export at build time
// (the build bundles export/viewer with npm and esbuild and generates their
// definitions), so the program needs no network and no files beside it.
#pragma once

#include <string_view>

// viewer/page.html: the page, holding the markers <!--nodeloom:title-->,
// <!--nodeloom:data-->, <!--nodeloom:arrays--> and <!--nodeloom:script-->
// once each.
extern const std::string_view kViewerPageTemplate;

// The bundled viewer script (sigma, graphology, ForceAtlas2 and
// viewer/src), with its libraries' licence notices; guaranteed by the build
// to hold neither "</script" nor "<!--", so it can stand inside <script>.
extern const std::string_view kViewerScript;
