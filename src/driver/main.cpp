#include "driver/driver.hpp"
#include "platform/arguments.hpp"

int main(int argc, char** argv) {
    platform::utf8_arguments(argc, argv);
    driver::run_driver(argc, argv);
}
