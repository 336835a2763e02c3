# Turns the page into a C++ source that holds it as one raw string literal:
#   cmake -DSOURCE=page.html -DOUTPUT=page.cpp -P embed_page.cmake
# The output is only rewritten when it changes, so that an unchanged page rebuilds nothing.
file(READ "${SOURCE}" page)
string(FIND "${page}" ")quomc_page" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${SOURCE} holds \")quomc_page\", which would end the string literal")
endif()
file(WRITE "${OUTPUT}.new" "// Made from sim/observers/web/page.html by sim/observers/web/embed_page.cmake.
#include \"observers/web/page.h\"

namespace sim::web {

std::string_view page_html() {
  static constexpr char kPage[] = R\"quomc_page(${page})quomc_page\";
  return {kPage, sizeof kPage - 1};
}

}  // namespace sim::web
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
