/*
 * Lays out one decoded result as a five-page text report in fixed columns. The public functions at
 * the end choose a stream or a memory buffer and how high bytes are written. Both routes check
 * reported(), build one Sink and pass it to print_report, which runs the page functions in order
 * and may stop between pages. Pages print row by row, and several rows are built by more than one
 * print call, so the order of calls is part of the layout. label_marks runs the same pages without
 * any output to learn where the labels fall.
 */
#include "report/report.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fields/fields.hpp"
#include "report/format.hpp"
#include "report/sink.hpp"
#include "report/words.hpp"
#include "zephin/labels.hpp"
#include "zephin/zephin.hpp"

namespace zephin::report {

namespace {

// Every line below goes through print(), the report's own formatter: its
// numbers are glibc's printf's on every platform, whatever the C library.

// zephin reports a file that was read, except a Targa image without a
// record: it holds nothing of FRACTINT's.
bool reported(const Result& result) {
    // A Targa image with a record passes, and so does any other container without one. Callers
    // treat false as an empty report, not as an error: write_to returns written, and format_to and
    // label_marks return 0.
    return result.status == Status::ok &&
           (result.record.found || result.image.container != Container::targa);
}

// Only the first byte is looked at, so an empty name is one that starts with NUL.
bool is_set(const NameBuffer& name) {
    return name[0] != '\0';
}

using L = fields::Label;

// A label of the report as the field table spells it, marked so that a
// sink can note where it stands.
Marked label(L name) {
    // %s reads the text as a C string, so the table's texts must end in NUL and outlive the print
    // call. The enum value becomes the 16-bit mark, so no label may have the value 0xffff, which
    // Arg keeps for "no mark".
    return {fields::label_row(name).text.data(), static_cast<std::uint16_t>(name)};
}

// The text is returned by value. The pages call c_str() on it inside the print statement, where
// the temporary lives until that statement ends; a pointer kept for a later statement would
// dangle.
WordText yes_no(long flag) {
    return shown(zephin::yes_no_word(flag), flag);
}

// The sign of a 32-bit time carries into every part that is not zero.
struct TimeParts {
    // Kept as long to match the %ld directives on page 1.
    long hours, minutes, seconds, hundredths;
};
// The time is in hundredths of a second: 360000 to the hour, 6000 to the minute. For example
// 754321 gives 2 hours, 34321 / 6000 = 5 minutes, 4321 / 100 = 43 seconds and 21 hundredths,
// printed as 2:05:43.21. Division truncates toward zero, so -6150 gives 0, -1, -1 and -50.
TimeParts split_calctime(std::int32_t t) {
    return {static_cast<long>(t / 360000), static_cast<long>((t % 360000) / 6000),
            static_cast<long>((t % 6000) / 100), static_cast<long>(t % 100)};
}

// Title, file and image facts, calculation status and time.
void print_page_1(Sink& out, const zephin::Result& result, const char* file_name) {
    const Settings& s = result.settings;
    const zephin::RecordFacts& r = result.record;
    const Names& n = result.names;
    print(out, "\n                               ZEPHIN   Ver %s\n", program_version);
    print(out,
          "\nParameter              Value                Parameter                Value\n"
          "=========              =====                =========                =====\n"
          "%s ",
          label(L::file));
    // The name as "%18s" prints it, but as a name: in the UTF-8 form it
    // keeps its own UTF-8 while the record's bytes become code page 437.
    const std::string_view name(file_name);
    // The test keeps the unsigned subtraction from wrapping. A name of 5 bytes gets 13 blanks
    // before it; one of 18 bytes or more gets none and pushes the rest of the row to the right.
    // The file name must not be null here, which the callers see to.
    out.fill(' ', name.size() < 18 ? 18 - name.size() : 0);
    out.write_name(name);
    // The release is a whole number of hundredths, so 1920 prints as 19.20.
    print(out, "           |    %s          %5.2f\n", label(L::release),
          static_cast<double>(s.release) / 100.0);
    // The row stays open after the column rule; the next print fills its right cell with the info
    // version.
    print(out, "%s       %6s           |    ", label(L::creating_system_name),
          shown(zephin::creating_system_name(s.creating_system), s.creating_system).c_str());
    // Arguments run row by row, left cell before right, each label before its value. Keep that
    // order when changing the format: a string that meets a number's directive stops an assertion
    // or prints the directive itself. The blank in "% 6d" holds the place of a minus sign.
    print(out,
          "%s        % 6d\n"
          "%s        %6s           |    %s   %6s\n"
          "%s        %6s\n"
          "\n"
          "%s                % 6d           |    %s          % 6d\n"
          "%s %18s           |    %s          % 6d\n",
          label(L::info_version), r.info_version, label(L::has_resume_block),
          yes_no(s.has_resume_block).c_str(), label(L::has_name_block),
          yes_no(s.has_name_block).c_str(), label(L::has_ranges_block),
          yes_no(s.has_ranges_block).c_str(), label(L::type), s.type, label(L::videomodeax),
          r.videomodeax, label(L::type_name), shown(zephin::type_name(s.type), s.type).c_str(),
          label(L::videomodebx), r.videomodebx);

    const int xdots = s.xdots;
    const int ydots = s.ydots;
    const auto aspect = static_cast<double>(s.aspect_ratio);
    const WordText word_3d = shown(zephin::flag_3d_word(s.flag_3d), s.flag_3d);
    // A set name takes the left cell beside videomodecx and moves the other left-hand items down
    // one row, so their partners on the right change as well. The 3D flag then shares the row of
    // the colors instead of having its own. Both branches print five rows, so the page keeps its
    // length.
    if (is_set(n.ifs_name) || is_set(n.formula_name) || is_set(n.lsystem_name)) {
        // The three tests are independent: if more than one name is set, they follow each other on
        // the same row and push the right column along.
        if (is_set(n.ifs_name)) print(out, "%s%21s", label(L::ifs_name), n.ifs_name.data());
        if (is_set(n.formula_name))
            print(out, "%s%20s", label(L::formula_name), n.formula_name.data());
        if (is_set(n.lsystem_name))
            print(out, "%s%23s", label(L::lsystem_name), n.lsystem_name.data());
        // Starts in the middle of a row, since the name or names above have filled its left cell.
        print(out,
              "           |    %s          % 6d\n"
              "%s%21s           |    %s          % 6d\n"
              "%s                 % 6d           |    %s              % 6d\n"
              "%s                 % 6d           |    %s         % 13f\n"
              "%s                % 6d           |    %s                   %6s\n",
              label(L::videomodecx), r.videomodecx, label(L::info_id), s.info_id.data(),
              label(L::videomodedx), r.videomodedx, label(L::xdots), xdots, label(L::dotmode),
              s.dotmode, label(L::ydots), ydots, label(L::aspect_ratio), aspect, label(L::colors),
              s.colors, label(L::flag_3d), word_3d.c_str());
    } else {
        // The aspect ratio goes under the label aspectratio here and under aspect_ratio in the
        // branch above, so the label a sink notes depends on which branch ran.
        print(out,
              "%s%21s           |    %s          % 6d\n"
              "%s                 % 6d           |    %s          % 6d\n"
              "%s                 % 6d           |    %s              % 6d\n"
              "%s                % 6d           |    %s          % 13f\n"
              "%s                    %6s\n",
              label(L::info_id), s.info_id.data(), label(L::videomodecx), r.videomodecx,
              label(L::xdots), xdots, label(L::videomodedx), r.videomodedx, label(L::ydots), ydots,
              label(L::dotmode), s.dotmode, label(L::colors), s.colors, label(L::aspectratio),
              aspect, label(L::flag_3d), word_3d.c_str());
    }

    const TimeParts t = split_calctime(s.calctime);
    // A status without a text shows nothing after its number, not the number again.
    print(out, "\n%s           % 6d    %s\n%s        %3ld:%02ld:%02ld.%02ld\n",
          label(L::calc_status), s.calc_status,
          make_word(zephin::calc_status_text(s.calc_status).value_or("")).c_str(),
          label(L::calctime), t.hours, t.minutes, t.seconds, t.hundredths);
}

// Continuous potential and the corners.
void print_page_2(Sink& out, const Settings& s) {
    print(out,
          "                        Continuous Potential\n"
          "                        ====================\n"
          "%s  %6s\n",
          label(L::potential_flag), yes_no(s.potential_flag).c_str());
    // With the flag at 0 the three potentials and the 16-bit row are left out, and the page goes
    // straight on to the corners.
    if (s.potential_flag != 0) {
        print(out,
              "\n%s                                          % 20.16g\n"
              "%s                                              % 20.16g\n"
              "%s                                            % 20.16g\n",
              label(L::potential_0), s.potential[0], label(L::potential_1), s.potential[1],
              label(L::potential_2), s.potential[2]);
        // Leaves the row open: the branches below either add a right cell or just end the line.
        print(out, "%s         %6s", label(L::values_16bit), yes_no(s.values_16bit).c_str());
        if (s.values_16bit != 0) {
            // One blank short of the column rule: kept as the format has it.
            print(out, "          |    ");
            // Both cells say yes, because this row is reached only with 16-bit values; the label
            // is what tells the two cases apart.
            if (s.is_targa != 0)
                print(out, "%s         %4s\n", label(L::is_targa), yes_no(1).c_str());
            else
                print(out, "%s  %4s\n", label(L::double_wide), yes_no(1).c_str());
        } else {
            print(out, "\n");
        }
    }
    print(out, "\n");
    // %.16g gives up to 16 significant digits and drops trailing zeros, so -2.5 stays -2.5,
    // right-justified in 20 columns. Doubles that differ only beyond the sixteenth digit print
    // alike.
    print(out,
          "                              Corners\n"
          "                              =======\n"
          "%s                                                % 20.16g\n"
          "%s                                                % 20.16g\n"
          "%s                                                % 20.16g\n"
          "%s                                                % 20.16g\n"
          "%s                                                % 20.16g\n"
          "%s                                                % 20.16g\n",
          label(L::xmin), s.xmin, label(L::xmax), s.xmax, label(L::ymin), s.ymin, label(L::ymax),
          s.ymax, label(L::x3rd), s.x3rd, label(L::y3rd), s.y3rd);
}

// The four parameters and inversion.
void print_page_3(Sink& out, const Settings& s) {
    print(out,
          "                             Parameters\n"
          "                             ==========\n"
          "%s                                    % 20.16g\n"
          "%s                                    % 20.16g\n"
          "%s                                            % 20.16g\n"
          "%s                                            % 20.16g\n",
          label(L::param_0), s.param[0], label(L::param_1), s.param[1], label(L::param_2),
          s.param[2], label(L::param_3), s.param[3]);
    // invert is an integer, but it has the same width of 20 as the real values below it, so the
    // column stays aligned.
    print(out,
          "                             Inversion\n"
          "                             =========\n"
          "%s                                              % 20d\n"
          "%s                                              % 20.16g\n"
          "%s                                            % 20.16g\n"
          "%s                                            % 20.16g\n",
          label(L::invert), s.invert, label(L::inversion_0), s.inversion[0], label(L::inversion_1),
          s.inversion[1], label(L::inversion_2), s.inversion[2]);
}

// Iteration options, from Inside and Outside to Symmetry.
void print_page_4(Sink& out, const Settings& s) {
    print(out,
          "Parameter              Value                Parameter              Value\n"
          "=========              =====                =========              =====\n");
    print(out, "%s % 21d           |    %s ", label(L::inside), s.inside, label(L::outside));
    // Negative values are looked up by name, zero and above print as numbers. Both directives are
    // 20 wide and end the row opened above.
    if (s.outside >= 0)
        print(out, "% 20d\n", s.outside);
    else
        print(out, "%20s\n", shown(zephin::outside_name(s.outside), s.outside).c_str());
    print(out,
          "%s               % 6d           |    %s               % 6d\n"
          "%s                 % 6d           |    %s                 % 6d\n"
          "%s             % 6d           |    %s             % 6d\n",
          label(L::maxiter), s.maxiter, label(L::bailout), s.bailout, label(L::rflag), s.rflag,
          label(L::rseed), s.rseed, label(L::decomp_0), s.decomp[0], label(L::decomp_1),
          s.decomp[1]);
    // %6c prints a NUL for a record without a calculation mode: kept as the
    // format has it.
    print(out,
          "%s                 %6s           |    %s    %6c\n"
          "\n"
          "%s     % 6d  %5s           |    %s     % 6d  %5s\n"
          "%s     % 6d  %5s           |    %s     % 6d  %5s\n"
          "%s            %6s           |    %s              % 6d\n",
          label(L::float_flag), yes_no(s.float_flag).c_str(), label(L::passes), s.passes,
          label(L::trigndx_0), s.trigndx[0],
          shown(zephin::trig_name(s.trigndx[0]), s.trigndx[0]).c_str(), label(L::trigndx_1),
          s.trigndx[1], shown(zephin::trig_name(s.trigndx[1]), s.trigndx[1]).c_str(),
          label(L::trigndx_2), s.trigndx[2],
          shown(zephin::trig_name(s.trigndx[2]), s.trigndx[2]).c_str(), label(L::trigndx_3),
          s.trigndx[3], shown(zephin::trig_name(s.trigndx[3]), s.trigndx[3]).c_str(),
          label(L::finattract), yes_no(s.finattract).c_str(), label(L::biomorph), s.biomorph);
    // The value 1 gives the whole row to the two orbit coordinates and ends it, so periodicity
    // then starts a new row on the left. For other values the setting takes the left cell only and
    // periodicity becomes its right-hand partner.
    if (s.useinitorbit == 1)
        // The "f" after Initorbit.y's value is kept as the format has it.
        print(out, "%s           % 10.8g    |    %s           % 10.8gf\n", label(L::initorbit_0),
              s.initorbit[0], label(L::initorbit_1), s.initorbit[1]);
    else
        print(out, "%s          %6s           |    ", label(L::useinitorbit),
              shown(zephin::useinitorbit_name(s.useinitorbit), s.useinitorbit).c_str());
    print(out, "%s           ", label(L::periodicity));
    // Values above 1 are plain numbers. The rest, 1, 0 and negatives, go through the name lookup,
    // and shown() also gets the number for a value that has no word. Either way the row ends here.
    if (s.periodicity > 1)
        print(out, "% 6d\n", s.periodicity);
    else
        print(out, "%6s\n", shown(zephin::periodicity_name(s.periodicity), s.periodicity).c_str());
    print(out,
          "%s               % 6d           |    %s          % 6d\n"
          "%s             % 6d           |    %s             % 6d\n",
          label(L::distest), s.distest, label(L::distestwidth), s.distestwidth, label(L::rotate_lo),
          s.rotate_lo, label(L::rotate_hi), s.rotate_hi);
    print(out, "%s                ", label(L::logmap));
    // Same split as for periodicity, but this is a left cell, so both branches end with the column
    // rule and leave the row open for the fill color.
    if (s.logmap > 1)
        print(out, "% 6d           |    ", s.logmap);
    else
        print(out, "%6s           |    ", shown(zephin::logmap_name(s.logmap), s.logmap).c_str());
    print(out, "%s", label(L::fillcolor));
    // Here the lookup comes first and the number is the fallback, so any value with a name prints
    // as that name, whatever its range. The number has its own directive, which is why make_word
    // is used and not shown().
    if (const auto normal = zephin::fillcolor_name(s.fillcolor))
        print(out, "%19s\n", make_word(*normal).c_str());
    else
        print(out, "% 19d\n", s.fillcolor);
    print(out, "%s ", label(L::symmetry));
    // This case prints the word before the number; the other branch prints the number first.
    if (s.symmetry == zephin::symmetry_unforced)
        // The word in brackets where the others have the number: kept as the page has it.
        print(out, "(%s)      %d\n", shown(zephin::symmetry_name(s.symmetry), s.symmetry).c_str(),
              s.symmetry);
    else
        print(out, "      % 6d %6s\n", s.symmetry,
              shown(zephin::symmetry_name(s.symmetry), s.symmetry).c_str());
}

// A label and a value in the 3D table, the label in a column of eleven;
// `row_end` closes the row.
void print_3d_item(Sink& out, L name, std::int16_t value, bool row_end) {
    // A left item ends with the column rule and no newline, so each call with row_end false needs
    // a later one that closes the row. A label longer than eleven characters is not cut and shifts
    // its value to the right.
    if (row_end)
        print(out, "%-11s           % 6d\n", label(name), value);
    else
        print(out, "%-11s           % 6d           |    ", label(name), value);
}

// The 3D parameters.
void print_page_5(Sink& out, const Settings& s) {
    print(out,
          "                                 3D Parameters\n"
          "                                 =============\n"
          "Parameter              Value                Parameter              Value\n"
          "=========              =====                =========              =====\n");
    // Parameters 0 and 8 are printed here, ahead of the numbered run below, which skips them. Both
    // also steer the page: 0 picks the names of parameters 1 to 5, and 8 decides whether the last
    // block appears.
    print(out,
          "%s         % 6d           |    %s                %6s\n"
          "%s              % 6d           |    %s           % 6d\n"
          "\n",
          label(L::previewfactor), s.previewfactor, label(L::params_3d_0),
          yes_no(s.params_3d[0]).c_str(), label(L::params_3d_8), s.params_3d[8],
          label(L::glassestype), s.glassestype);
    // The block goes out as one print with its closing blank line, so a glasses type of 0 leaves
    // no gap.
    if (s.glassestype != 0)
        print(out,
              "%s         % 6d           |    %s               % 6d\n"
              "%s         % 6d           |    %s        % 6d\n"
              "%s        % 6d           |    %s       % 6d\n"
              "%s            % 6d           |    %s           % 6d\n"
              "\n",
              label(L::eyeseparation), s.eyeseparation, label(L::xadjust), s.xadjust,
              label(L::red_crop_left), s.red_crop_left, label(L::red_crop_right), s.red_crop_right,
              label(L::blue_crop_left), s.blue_crop_left, label(L::blue_crop_right),
              s.blue_crop_right, label(L::red_bright), s.red_bright, label(L::blue_bright),
              s.blue_bright);
    // Parameters 1 to 5 carry the plane's names, or with the sphere flag
    // the sphere's.
    constexpr std::array<L, 5> plane{L::params_3d_1, L::params_3d_2, L::params_3d_3, L::params_3d_4,
                                     L::params_3d_5};
    constexpr std::array<L, 5> sphere{L::phi1, L::phi2, L::theta1, L::theta2, L::sphere_radius};
    // Only the labels change; the values printed are the same five elements in both cases.
    const std::array<L, 5>& names = s.params_3d[0] != 0 ? sphere : plane;
    // Element k takes name k - 1, as the name arrays start at parameter 1. Even k closes a row: 1
    // and 2 share one, 3 and 4 the next, and 5 leaves its row open.
    for (std::size_t k = 1; k <= 5; ++k)
        print_3d_item(out, names[k - 1], s.params_3d[k], k % 2 == 0);
    // Closes the row that parameter 5 opened. From here the row_end values are written out by
    // hand, because skipping parameter 8 breaks the odd and even pattern: 7 pairs with 9, and 10
    // with 11.
    print_3d_item(out, L::params_3d_6, s.params_3d[6], true);
    print_3d_item(out, L::params_3d_7, s.params_3d[7], false);
    print_3d_item(out, L::params_3d_9, s.params_3d[9], true);
    print_3d_item(out, L::params_3d_10, s.params_3d[10], false);
    print_3d_item(out, L::params_3d_11, s.params_3d[11], true);
    print(out, "%s                % 6d           |    %s                % 6d\n", label(L::xtrans),
          s.xtrans, label(L::ytrans), s.ytrans);
    print(out,
          "%s        % 6d           |    %s        % 6d\n"
          "%s             % 6d\n"
          "\n",
          label(L::transparent_0), s.transparent[0], label(L::transparent_1), s.transparent[1],
          label(L::randomize), s.randomize);
    // A value of 4 ends the page before this block, 5 prints it.
    if (s.params_3d[8] > 4) {
        print_3d_item(out, L::params_3d_12, s.params_3d[12], false);
        print_3d_item(out, L::params_3d_13, s.params_3d[13], true);
        print_3d_item(out, L::params_3d_14, s.params_3d[14], false);
        print_3d_item(out, L::params_3d_15, s.params_3d[15], true);
        print(out, "%s               % 6d           |    %s                  % 6d\n",
              label(L::ambient), s.ambient, label(L::haze), s.haze);
    }
}

}  // namespace

// Pages go into the sink in order, with a possible pause after each of the first four and none
// after the fifth. It returns only quit or written: write errors stay in the sink for the caller
// to ask about. The last page is not flushed here, so a caller with a stream must do that.
ReportEnd print_report(Sink& out, const zephin::Result& result, const char* file_name,
                       std::FILE* stream, zephin::PageBreak page_break, void* context) {
    const Settings& s = result.settings;
    // What was printed goes out before the page break speaks to the stream.
    const auto next_page = [&] {
        // Without a page break the stream is not touched, which lets the in-memory callers pass
        // null for it.
        if (page_break == nullptr) return false;
        out.flush();
        // Stream and context are handed to the callback as they came; any answer but quit goes on
        // to the next page.
        return page_break(stream, context) == Pause::quit;
    };
    print_page_1(out, result, file_name);
    if (next_page()) return ReportEnd::quit;
    print_page_2(out, s);
    if (next_page()) return ReportEnd::quit;
    print_page_3(out, s);
    if (next_page()) return ReportEnd::quit;
    print_page_4(out, s);
    if (next_page()) return ReportEnd::quit;
    print_page_5(out, s);
    return ReportEnd::written;
}

// Returns the number of marks the sink counted, or 0 when there is nothing to report.
std::size_t label_marks(std::span<Mark> marks, const zephin::Result& result, const char* name) {
    // print_report builds a string_view from the name, which must not be given a null pointer.
    if (name == nullptr) name = "";
    if (!reported(result)) return 0;
    // An empty buffer and no stream: the run is made for its marks, not its text. The high-byte
    // mode is the one the UTF-8 functions use, so the places belong to their text; in the as-is
    // form a high byte can take a different number of bytes.
    Sink sink(std::span<char>{}, nullptr, HighBytes::cp437);
    // Must come before print_report, since labels are noted while they are printed.
    sink.keep_marks(marks);
    (void)print_report(sink, result, name, nullptr, nullptr, nullptr);
    return sink.mark_count();
}

}  // namespace zephin::report

namespace zephin {

namespace {

// Results come in this order: failed for a null stream, written for a result with nothing to
// report, quit if the page break asked for it, and only then failed or written by the sink's own
// state.
ReportEnd write_to(std::FILE* out, const Result& result, const char* name, PageBreak page_break,
                   void* context, report::HighBytes high) {
    if (out == nullptr) return ReportEnd::failed;  // no stream takes nothing
    if (name == nullptr) name = "";
    if (!report::reported(result)) return ReportEnd::written;
    // Declared before the sink that uses it, so it is destroyed after it. It is left
    // uninitialized, as it holds only what the sink puts there.
    std::array<char, report::stream_buffer_size> buffer;
    report::Sink sink(buffer, out, high);
    const ReportEnd end = report::print_report(sink, result, name, out, page_break, context);
    // Sends out what is still buffered, above all the fifth page, after which no page break
    // flushes.
    sink.flush();
    // Quit takes precedence over a write error.
    if (end == ReportEnd::quit) return end;
    // Read after the flush, because the last write can be the one that fails.
    return sink.failed() ? ReportEnd::failed : ReportEnd::written;
}

// The in-memory counterpart of write_to: no stream and no page break, so print_report cannot
// return quit and its result is dropped.
std::size_t format_to(std::span<char> dst, const Result& result, const char* name,
                      report::HighBytes high) {
    if (name == nullptr) name = "";
    if (!report::reported(result)) return 0;
    report::Sink sink(dst, nullptr, high);
    (void)report::print_report(sink, result, name, nullptr, nullptr, nullptr);
    // The length comes from the sink's own count and not from the size of dst.
    return sink.total();
}

}  // namespace

// The as-is form passes the record's high bytes through unchanged, so the output has the encoding
// the record had.
ReportEnd write_report(std::FILE* out, const Result& result, const char* name, PageBreak page_break,
                       void* context) {
    return write_to(out, result, name, page_break, context, report::HighBytes::as_is);
}

std::size_t format_report(std::span<char> dst, const Result& result, const char* name) {
    return format_to(dst, result, name, report::HighBytes::as_is);
}

// Differs from write_report only in the high bytes: those of the record are read as code page 437
// and written as UTF-8, while the file name is taken to be UTF-8 already.
ReportEnd write_report_utf8(std::FILE* out, const Result& result, const char* name,
                            PageBreak page_break, void* context) {
    return write_to(out, result, name, page_break, context, report::HighBytes::cp437);
}

// Uses the same high-byte mode as label_marks, so given the same result and name its text is the
// one those marks describe.
std::size_t format_report_utf8(std::span<char> dst, const Result& result, const char* name) {
    return format_to(dst, result, name, report::HighBytes::cp437);
}

}  // namespace zephin
