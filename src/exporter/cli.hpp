// The exporter's command line and its loop over files:
//   zephin-export [--format=jsonl|csv] [--null] [--] [FILE...]
#pragma once

namespace exporter {

// Runs the exporter and returns its exit status: 0 when every file was
// read, 1 when any could not be (or standard output could not be written),
// 2 for an unknown option.
int run_export(int argc, char** argv);

}  // namespace exporter
