// nodeloom-export: converts a GraphXML document written by nodeloom into
// GraphML, GEXF or an offline HTML viewer page. See export_command.h.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "export_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return exporter::RunExportCommand(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
