#include "console/arguments.hpp"
#include "driver/driver.hpp"

int main(int argc, char** argv) {
    console::utf8_arguments(argc, argv);
    driver::run_driver(argc, argv);
}
