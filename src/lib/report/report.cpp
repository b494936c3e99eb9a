#include "report/report.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "report/format.hpp"
#include "report/sink.hpp"
#include "report/words.hpp"
#include "zephin/labels.hpp"
#include "zephin/zephin.hpp"

namespace zephin::report {

namespace {

// Every line below goes through print(), the report's own formatter: its
// numbers are glibc's printf's on every platform, whatever the C library.

bool is_set(const NameBuffer& name) {
    return name[0] != '\0';
}

WordText yes_no(long flag) {
    return shown(zephin::yes_no_word(flag), flag);
}

// The sign of a 32-bit time carries into every part that is not zero.
struct TimeParts {
    long hours, minutes, seconds, hundredths;
};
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
          "File Name ");
    // The name as "%18s" prints it, but as a name: in the UTF-8 form it
    // keeps its own UTF-8 while the record's bytes become code page 437.
    const std::string_view name(file_name);
    out.fill(' ', name.size() < 18 ? 18 - name.size() : 0);
    out.write_name(name);
    print(out, "           |    FRACTINT Ver          %5.2f\n",
          static_cast<double>(s.release) / 100.0);
    print(out, "Creating System       %6s           |    ",
          shown(zephin::creating_system_name(s.creating_system), s.creating_system).c_str());
    print(out,
          "Read_info ver        % 6d\n"
          "Resume Ext Blk        %6s           |    Form/IFS/L Ext Blk   %6s\n"
          "Ranges Ext Blk        %6s\n"
          "\n"
          "Type #                % 6d           |    Videomodeax          % 6d\n"
          "Type desc %18s           |    Videomodebx          % 6d\n",
          r.info_version, yes_no(s.has_resume_block).c_str(), yes_no(s.has_name_block).c_str(),
          yes_no(s.has_ranges_block).c_str(), s.type, r.videomodeax,
          shown(zephin::type_name(s.type), s.type).c_str(), r.videomodebx);

    const int xdots = s.xdots;
    const int ydots = s.ydots;
    const auto aspect = static_cast<double>(s.aspect_ratio);
    const WordText word_3d = shown(zephin::flag_3d_word(s.flag_3d), s.flag_3d);
    if (is_set(n.ifs_name) || is_set(n.formula_name) || is_set(n.lsystem_name)) {
        if (is_set(n.ifs_name)) print(out, "IFSName%21s", n.ifs_name.data());
        if (is_set(n.formula_name)) print(out, "FormName%20s", n.formula_name.data());
        if (is_set(n.lsystem_name)) print(out, "LName%23s", n.lsystem_name.data());
        print(out,
              "           |    Videomodecx          % 6d\n"
              "Info_id%21s           |    Videomodedx          % 6d\n"
              "Xdots                 % 6d           |    Dotmode              % 6d\n"
              "Ydots                 % 6d           |    Aspect Ratio         % 13f\n"
              "Colors                % 6d           |    3d                   %6s\n",
              r.videomodecx, s.info_id.data(), r.videomodedx, xdots, s.dotmode, ydots, aspect,
              s.colors, word_3d.c_str());
    } else {
        print(out,
              "Info_id%21s           |    Videomodecx          % 6d\n"
              "Xdots                 % 6d           |    Videomodedx          % 6d\n"
              "Ydots                 % 6d           |    Dotmode              % 6d\n"
              "Colors                % 6d           |    Aspectratio          % 13f\n"
              "3d                    %6s\n",
              s.info_id.data(), r.videomodecx, xdots, r.videomodedx, ydots, s.dotmode, s.colors,
              aspect, word_3d.c_str());
    }

    const TimeParts t = split_calctime(s.calctime);
    // A status without a text shows nothing after its number, not the number again.
    print(out, "\nCalc_status           % 6d    %s\nCalctime        %3ld:%02ld:%02ld.%02ld\n",
          s.calc_status, make_word(zephin::calc_status_text(s.calc_status).value_or("")).c_str(),
          t.hours, t.minutes, t.seconds, t.hundredths);
}

// Continuous potential and the corners.
void print_page_2(Sink& out, const Settings& s) {
    print(out,
          "                        Continuous Potential\n"
          "                        ====================\n"
          "Continuous Potential  %6s\n",
          yes_no(s.potential_flag).c_str());
    if (s.potential_flag != 0) {
        print(out,
              "\nMax Color                                          % 20.16g\n"
              "Slope                                              % 20.16g\n"
              "Bailout                                            % 20.16g\n",
              s.potential[0], s.potential[1], s.potential[2]);
        print(out, "16-bit Values         %6s", yes_no(s.values_16bit).c_str());
        if (s.values_16bit != 0) {
            // One blank short of the column rule: kept as the format has it.
            print(out, "          |    ");
            if (s.is_targa != 0)
                print(out, "Targa-16 Format         %4s\n", yes_no(1).c_str());
            else
                print(out, "Double Wide GIF Format  %4s\n", yes_no(1).c_str());
        } else {
            print(out, "\n");
        }
    }
    print(out, "\n");
    print(out,
          "                              Corners\n"
          "                              =======\n"
          "Xmin                                                % 20.16g\n"
          "Xmax                                                % 20.16g\n"
          "Ymin                                                % 20.16g\n"
          "Ymax                                                % 20.16g\n"
          "X3rd                                                % 20.16g\n"
          "Y3rd                                                % 20.16g\n",
          s.xmin, s.xmax, s.ymin, s.ymax, s.x3rd, s.y3rd);
}

// The four parameters and inversion.
void print_page_3(Sink& out, const Settings& s) {
    print(out,
          "                             Parameters\n"
          "                             ==========\n"
          "Param[0] (creal)                                    % 20.16g\n"
          "Param[1] (cimag)                                    % 20.16g\n"
          "Param[2]                                            % 20.16g\n"
          "Param[3]                                            % 20.16g\n",
          s.param[0], s.param[1], s.param[2], s.param[3]);
    print(out,
          "                             Inversion\n"
          "                             =========\n"
          "Invert                                              % 20d\n"
          "Radius                                              % 20.16g\n"
          "X Center                                            % 20.16g\n"
          "Y Center                                            % 20.16g\n",
          s.invert, s.inversion[0], s.inversion[1], s.inversion[2]);
}

// Iteration options, from Inside and Outside to Symmetry.
void print_page_4(Sink& out, const Settings& s) {
    print(out,
          "Parameter              Value                Parameter              Value\n"
          "=========              =====                =========              =====\n");
    print(out, "Inside % 21d           |    Outside ", s.inside);
    if (s.outside >= 0)
        print(out, "% 20d\n", s.outside);
    else
        print(out, "%20s\n", shown(zephin::outside_name(s.outside), s.outside).c_str());
    print(out,
          "Maxiter               % 6d           |    Bailout               % 6d\n"
          "Rflag                 % 6d           |    Rseed                 % 6d\n"
          "Decomp[0]             % 6d           |    Decomp[1]             % 6d\n",
          s.maxiter, s.bailout, s.rflag, s.rseed, s.decomp[0], s.decomp[1]);
    // %6c prints a NUL for a record without a calculation mode: kept as the
    // format has it.
    print(out,
          "Float                 %6s           |    Passes (1/2/g/b/t)    %6c\n"
          "\n"
          "Trigndx[0]     % 6d  %5s           |    Trigndx[1]     % 6d  %5s\n"
          "Trigndx[2]     % 6d  %5s           |    Trigndx[3]     % 6d  %5s\n"
          "Finattract            %6s           |    Biomorph              % 6d\n",
          yes_no(s.float_flag).c_str(), s.passes, s.trigndx[0],
          shown(zephin::trig_name(s.trigndx[0]), s.trigndx[0]).c_str(), s.trigndx[1],
          shown(zephin::trig_name(s.trigndx[1]), s.trigndx[1]).c_str(), s.trigndx[2],
          shown(zephin::trig_name(s.trigndx[2]), s.trigndx[2]).c_str(), s.trigndx[3],
          shown(zephin::trig_name(s.trigndx[3]), s.trigndx[3]).c_str(),
          yes_no(s.finattract).c_str(), s.biomorph);
    if (s.useinitorbit == 1)
        // The "f" after Initorbit.y's value is kept as the format has it.
        print(out, "Initorbit.x           % 10.8g    |    Initorbit.y           % 10.8gf\n",
              s.initorbit[0], s.initorbit[1]);
    else
        print(out, "Useinitorbit          %6s           |    ",
              shown(zephin::useinitorbit_name(s.useinitorbit), s.useinitorbit).c_str());
    print(out, "Periodicity           ");
    if (s.periodicity > 1)
        print(out, "% 6d\n", s.periodicity);
    else
        print(out, "%6s\n", shown(zephin::periodicity_name(s.periodicity), s.periodicity).c_str());
    print(out,
          "Distest               % 6d           |    Distestwidth          % 6d\n"
          "Rotate_lo             % 6d           |    Rotate_hi             % 6d\n",
          s.distest, s.distestwidth, s.rotate_lo, s.rotate_hi);
    print(out, "Logmap                ");
    if (s.logmap > 1)
        print(out, "% 6d           |    ", s.logmap);
    else
        print(out, "%6s           |    ", shown(zephin::logmap_name(s.logmap), s.logmap).c_str());
    print(out, "Fillcolor");
    if (const auto normal = zephin::fillcolor_name(s.fillcolor))
        print(out, "%19s\n", make_word(*normal).c_str());
    else
        print(out, "% 19d\n", s.fillcolor);
    print(out, "Symmetry ");
    if (s.symmetry == zephin::symmetry_unforced)
        // The word in brackets where the others have the number: kept as the page has it.
        print(out, "(%s)      %d\n", shown(zephin::symmetry_name(s.symmetry), s.symmetry).c_str(),
              s.symmetry);
    else
        print(out, "      % 6d %6s\n", s.symmetry,
              shown(zephin::symmetry_name(s.symmetry), s.symmetry).c_str());
}

// A label and a value in the 3D table; `row_end` closes the row.
void print_3d_item(Sink& out, std::size_t label, std::int16_t value, bool row_end) {
    const std::string_view text = labels_3d[label];
    if (row_end)
        print(out, "%-s           % 6d\n", text.data(), value);
    else
        print(out, "%-s           % 6d           |    ", text.data(), value);
}

// The 3D parameters.
void print_page_5(Sink& out, const Settings& s) {
    print(out,
          "                                 3D Parameters\n"
          "                                 =============\n"
          "Parameter              Value                Parameter              Value\n"
          "=========              =====                =========              =====\n");
    print(out,
          "Previewfactor         % 6d           |    Sphere                %6s\n"
          "Filltype              % 6d           |    Glassestype           % 6d\n"
          "\n",
          s.previewfactor, yes_no(s.params_3d[0]).c_str(), s.params_3d[8], s.glassestype);
    if (s.glassestype != 0)
        print(out,
              "Eyeseparation         % 6d           |    Xadjust               % 6d\n"
              "Red_crop_left         % 6d           |    Red_crop_right        % 6d\n"
              "Blue_crop_left        % 6d           |    Blue_crop_right       % 6d\n"
              "Red_bright            % 6d           |    Blue_bright           % 6d\n"
              "\n",
              s.eyeseparation, s.xadjust, s.red_crop_left, s.red_crop_right, s.blue_crop_left,
              s.blue_crop_right, s.red_bright, s.blue_bright);
    // Parameters 1 to 5 carry the plane names, or the sphere names 16 to 20.
    const std::size_t projection = s.params_3d[0] != 0 ? 15 : 0;
    for (std::size_t k = 1; k <= 5; ++k)
        print_3d_item(out, projection + k, s.params_3d[k], k % 2 == 0);
    print_3d_item(out, 6, s.params_3d[6], true);     // Rough
    print_3d_item(out, 7, s.params_3d[7], false);    // Waterline
    print_3d_item(out, 9, s.params_3d[9], true);     // Persp Dist
    print_3d_item(out, 10, s.params_3d[10], false);  // X-shift
    print_3d_item(out, 11, s.params_3d[11], true);   // Y-shift
    print(out, "Xtrans                % 6d           |    Ytrans                % 6d\n", s.xtrans,
          s.ytrans);
    print(out,
          "Transparent[0]        % 6d           |    Transparent[1]        % 6d\n"
          "Randomize             % 6d\n"
          "\n",
          s.transparent[0], s.transparent[1], s.randomize);
    if (s.params_3d[8] > 4)
        print(out,
              "%-s           % 6d           |    %-s           % 6d\n"
              "%-s           % 6d           |    %-s           % 6d\n"
              "Ambient               % 6d           |    Haze                  % 6d\n",
              labels_3d[12].data(), s.params_3d[12], labels_3d[13].data(), s.params_3d[13],
              labels_3d[14].data(), s.params_3d[14], labels_3d[15].data(), s.params_3d[15],
              s.ambient, s.haze);
}

}  // namespace

ReportEnd print_report(Sink& out, const zephin::Result& result, const char* file_name,
                       std::FILE* stream, zephin::PageBreak page_break, void* context) {
    const Settings& s = result.settings;
    // What was printed goes out before the page break speaks to the stream.
    const auto next_page = [&] {
        if (page_break == nullptr) return false;
        out.flush();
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

}  // namespace zephin::report

namespace zephin {

namespace {

// zephin reports a file that was read, except a Targa image without a
// record: it holds nothing of FRACTINT's.
bool reported(const Result& result) {
    return result.status == Status::ok &&
           (result.record.found || result.image.container != Container::targa);
}

ReportEnd write_to(std::FILE* out, const Result& result, const char* name, PageBreak page_break,
                   void* context, report::HighBytes high) {
    if (out == nullptr) return ReportEnd::failed;  // no stream takes nothing
    if (name == nullptr) name = "";
    if (!reported(result)) return ReportEnd::written;
    std::array<char, report::stream_buffer_size> buffer;
    report::Sink sink(buffer, out, high);
    const ReportEnd end = report::print_report(sink, result, name, out, page_break, context);
    sink.flush();
    if (end == ReportEnd::quit) return end;
    return sink.failed() ? ReportEnd::failed : ReportEnd::written;
}

std::size_t format_to(std::span<char> dst, const Result& result, const char* name,
                      report::HighBytes high) {
    if (name == nullptr) name = "";
    if (!reported(result)) return 0;
    report::Sink sink(dst, nullptr, high);
    (void)report::print_report(sink, result, name, nullptr, nullptr, nullptr);
    return sink.total();
}

}  // namespace

ReportEnd write_report(std::FILE* out, const Result& result, const char* name, PageBreak page_break,
                       void* context) {
    return write_to(out, result, name, page_break, context, report::HighBytes::as_is);
}

std::size_t format_report(std::span<char> dst, const Result& result, const char* name) {
    return format_to(dst, result, name, report::HighBytes::as_is);
}

ReportEnd write_report_utf8(std::FILE* out, const Result& result, const char* name,
                            PageBreak page_break, void* context) {
    return write_to(out, result, name, page_break, context, report::HighBytes::cp437);
}

std::size_t format_report_utf8(std::span<char> dst, const Result& result, const char* name) {
    return format_to(dst, result, name, report::HighBytes::cp437);
}

}  // namespace zephin
