// The pages a grading writes: index.html, the class, and students/NAME.html, one per student.
// Each page is one file that loads nothing from elsewhere, so that it works from the file
// system; the traces are the runs' PNG files beside it.
#pragma once

#include "grading/class/class_plan.h"
#include "grading/class/gradebook.h"

namespace sim::grade {

// Throws std::runtime_error when a page cannot be written.
void write_pages(const ClassPlan &plan, const Gradebook &book);

std::string html_escaped(const std::string &text);

}  // namespace sim::grade
