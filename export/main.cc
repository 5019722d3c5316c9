// nodeloom-export: converts a GraphXML document written by nodeloom into
// GraphML, GEXF or an offline HTML viewer page. See export_command.h.
#include <iostream>
#include <string>
#include <vector>

#include "export/export_command.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunExportCommand(args, std::cout, Console(), Console().IsTerminal());
}
