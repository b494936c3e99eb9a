// The console: standard output's set-up for the run, the typed line of the
// file prompt, and one key at a page break.
#pragma once

namespace console {

// True when a file system entry of that name exists (it is not opened).
bool exists(const char* path);

// The text of an errno value, for a message to the user.
const char* error_text(int error);

// Sets up the console for the run; called once, before anything is printed.
// POSIX: a reader that goes away (`| head`) ends the run quietly, whatever
// the parent left SIGPIPE set to. Windows: standard input that is not a
// console is read as bytes, as on POSIX; a console prints UTF-8, and its
// code page is put back at every exit, Ctrl-C and Ctrl-Break included.
void start_console();

// Standard output that is not a terminal (a console on Windows) gets a
// buffer of 16 KiB: a whole report (about 4.5 KiB) goes out in one write,
// and stdio allocates nothing. A terminal keeps stdio's own buffering.
// Called once, after start_console and before anything is printed.
void buffer_output();

// Standard input and output carry their bytes as they are, for a program
// that writes data rather than a report: on Windows neither LF becomes
// CR LF (a line feed inside a quoted CSV field stays one byte) nor does a
// Ctrl-Z byte end the input. Nothing to do on POSIX.
void binary_streams();

// Puts back what start_console changed. Runs by itself at a normal exit;
// an exit that skips the exit handlers calls it first.
void restore_console();

// True when standard output is a terminal (a console on Windows).
bool output_is_terminal();

// True when standard output is a terminal whose character set is UTF-8:
// on POSIX a terminal and a locale (LC_ALL, LC_CTYPE, LANG) of UTF-8, on
// Windows a console, whose code page start_console makes 65001.
bool output_is_utf8_terminal();

// True when standard input is a terminal (a console on Windows).
bool input_is_terminal();

// The keys that end typed input there: "Ctrl-D" on POSIX, "Ctrl-Z and
// Enter" on Windows.
const char* end_of_input_keys();

// The next byte of the answer to the file prompt, or -1 when input has
// ended. Standard input's own bytes, except from a Windows console, whose
// typed line is passed on in UTF-8, its line ended by CR LF.
int read_line_byte();

// Reads one key without echo and without waiting for Enter: from the
// controlling terminal when the process has one (on Windows: when standard
// input is a console), otherwise the next byte of standard input. The
// terminal's mode is restored right after the key, and also when a signal
// interrupts or stops the program during the wait. Returns the character
// code, or -1 when input has ended.
int read_key();

}  // namespace console
