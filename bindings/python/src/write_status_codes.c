/* Writes the Python module quomc/_status_codes.py from the failure codes of <quomc/robot.h>,
   so that the package's exceptions carry the numbers the library returns. Run by the build. */
#include <quomc/robot.h>
#include <stdio.h>

int main(void) {
  puts(
      "\"\"\"The failure codes of <quomc/robot.h>, by name; made by the build, do not edit.\"\"\"");
  puts("");
  puts("CODES: dict[str, int] = {");
#define QUOMC_PRINT_CODE(name, cxx_name, number) printf("    \"QUOMC_%s\": %d,\n", #name, number);
  QUOMC_FAILURES(QUOMC_PRINT_CODE)
#undef QUOMC_PRINT_CODE
  puts("}");
  return ferror(stdout) ? 1 : 0;
}
