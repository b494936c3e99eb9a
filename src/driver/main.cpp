#include "driver/driver.hpp"

int main(int argc, char** argv) { driver::run_driver(argc, argv); }
