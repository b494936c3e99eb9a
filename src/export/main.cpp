/*
 * Sets up arguments, console and streams before run_export, whose result becomes the exit status.
 */
#include "export/cli.hpp"
#include "platform/arguments.hpp"
#include "platform/console.hpp"

int main(int argc, char** argv) {
    platform::utf8_arguments(argc, argv);
    platform::start_console();
    platform::binary_streams();
    return exporter::run_export(argc, argv);
}
