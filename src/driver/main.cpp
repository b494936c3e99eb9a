#include <cstdio>
#include <cstdlib>

#include "console/arguments.hpp"
#include "console/console.hpp"
#include "driver/driver.hpp"

int main(int argc, char** argv) {
    console::utf8_arguments(argc, argv);
    console::start_console();
    console::buffer_output();
    driver::Io io;
    io.utf8_report = console::output_is_utf8_terminal();
    const int status = driver::run_driver(argc, argv, io);
    // Output that failed has been said once already: what stdio still holds
    // of it is not tried again at exit.
    if (std::ferror(stdout) != 0) {
        console::restore_console();
        std::_Exit(status);
    }
    return status;
}
