// The web view's one page, with its script and style, built into the binary from page.html.
#pragma once

#include <string_view>

namespace sim::web {

std::string_view page_html();

}  // namespace sim::web
