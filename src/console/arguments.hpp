// The program's arguments as UTF-8 texts.
#pragma once

namespace console {

// POSIX hands the arguments over as they are. Windows keeps them as UTF-16:
// there they are taken from the command line and converted, so that any
// name, such as Château.gif or a Japanese one, reaches the program whole.
// `argc` and `argv` are replaced by the converted arguments, which live for
// the whole run.
void utf8_arguments(int& argc, char**& argv);

}  // namespace console
