/*
 * Sets up arguments and streams before run_export, whose result becomes the exit status.
 */
#include "console/arguments.hpp"
#include "console/console.hpp"
#include "exporter/cli.hpp"

int main(int argc, char** argv) {
    console::utf8_arguments(argc, argv);
    console::start_console();
    console::binary_streams();
    return exporter::run_export(argc, argv);
}
