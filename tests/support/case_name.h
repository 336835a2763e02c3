// Names parameterised test cases after their `what` text, made fit for a test name.
#pragma once

#include <cctype>
#include <string>

namespace quomc_test {

struct CaseName {
  template <typename Info>
  std::string operator()(const Info &info) const {
    std::string name = info.param.what;
    for (char &c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) {
        c = '_';
      }
    }
    return name;
  }
};

}  // namespace quomc_test
