#include "export/cli.hpp"

int main(int argc, char** argv) {
    return exporter::run_export(argc, argv);
}
