// SPDX-License-Identifier: MIT
// The program's logic: options, the three modes (one expression, the lines of standard
// input, the interactive prompt) and how values are printed. main() only calls Run.
//
// Output goes through C stdio rather than iostreams: a program that never touches the
// iostreams does not set up the standard streams and their locales at start-up, which
// is a large part of what a run costs. "%.20g" is what an ostream with precision 20
// writes for a double, so the bytes are the same.
#include "CommandLine.h"
#include "Calculator.h"
#include "Diagnostics.h"
#include "Expression.h"
#include "PrecisionCalculator.h"
#include "SessionHelp.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef VARNEL_HAVE_LIBEDIT
#include <histedit.h>
#endif

#ifndef VARNEL_VERSION
#error "VARNEL_VERSION must be defined to the project version (see CMakeLists.txt)"
#endif

namespace Varnel {
namespace Math {
namespace cli {

namespace {

bool Is(const char* argument, const char* word) {
    return std::strcmp(argument, word) == 0;
}

const char kTimeout[] = "--timeout=";
const char kMaxVectorSize[] = "--max-vector-size=";
const char kMaxStringLength[] = "--max-string-length=";
const char kDigits[] = "--digits=";
const char kBase[] = "--base=";
const char kPrecision[] = "--precision=";

// The value after `prefix` when argument starts with it, else null.
template <std::size_t N> const char* ValueAfter(const char* argument, const char (&prefix)[N]) {
    return std::strncmp(argument, prefix, N - 1) == 0 ? argument + N - 1 : nullptr;
}

bool IsValuedOption(const char* argument) {
    return ValueAfter(argument, kTimeout) || ValueAfter(argument, kMaxVectorSize) ||
           ValueAfter(argument, kMaxStringLength) || ValueAfter(argument, kDigits) ||
           ValueAfter(argument, kBase) || ValueAfter(argument, kPrecision);
}

// The whole value must be a number of seconds above 0 ("0.5", "2", "1e-3").
bool ReadSeconds(const char* text, double* seconds) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value > 0) || std::isinf(value))
        return false;
    *seconds = value;
    return true;
}

// The whole value must be a whole number above 0, in decimal digits only.
bool ReadCount(const char* text, std::size_t* count) {
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || value == 0 ||
        value > static_cast<unsigned long long>(static_cast<std::size_t>(-1)))
        return false;
    *count = static_cast<std::size_t>(value);
    return true;
}

} // namespace

bool IsOptionWord(const char* argument) {
    return Is(argument, "--help") || Is(argument, "-h") || Is(argument, "--version") ||
           Is(argument, "--") || Is(argument, "-") || Is(argument, "-i") ||
           Is(argument, "--interactive") || Is(argument, "--shortest") ||
           Is(argument, "--degrees") || IsValuedOption(argument);
}

namespace {

// "-" and "-i" take their expressions from lines: a further argument that is not an option
// is refused rather than dropped.
Invocation Unexpected(Invocation& invocation, const char* argument) {
    invocation.action = Action::Refuse;
    invocation.error = "unexpected argument '" + detail::EscapeForMessage(argument) +
                       "' after - or -i, which read expressions from lines (see --help)";
    return invocation;
}

} // namespace

Invocation ParseArguments(int argc, char** argv) {
    Invocation invocation;
    bool optionsEnded = false;
    bool lineMode = false; // "-" or "-i" seen
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const char* argument = argv[i];
        if (!optionsEnded) {
            if (Is(argument, "--help") || Is(argument, "-h")) {
                invocation.action = Action::ShowHelp;
                return invocation;
            }
            if (Is(argument, "--version")) {
                invocation.action = Action::ShowVersion;
                return invocation;
            }
            if (Is(argument, "--")) {
                optionsEnded = true;
                continue;
            }
            if (Is(argument, "-i") || Is(argument, "--interactive")) {
                if (lineMode)
                    return Unexpected(invocation, argument);
                invocation.action = Action::Interact;
                lineMode = true;
                continue;
            }
            if (Is(argument, "--degrees")) {
                invocation.degrees = true;
                continue;
            }
            if (Is(argument, "--shortest")) {
                invocation.shortest = true;
                invocation.digits = 0;
                continue;
            }
            if (const char* value = ValueAfter(argument, kDigits)) {
                std::size_t digits = 0;
                if (!ReadCount(value, &digits) || digits > 20) {
                    invocation.action = Action::Refuse;
                    invocation.error = "--digits needs a whole number from 1 to 20, as in "
                                       "--digits=6";
                    return invocation;
                }
                invocation.digits = static_cast<int>(digits);
                invocation.shortest = false;
                continue;
            }
            if (const char* value = ValueAfter(argument, kBase)) {
                if (!Is(value, "2") && !Is(value, "8") && !Is(value, "10") && !Is(value, "16")) {
                    invocation.action = Action::Refuse;
                    invocation.error = "--base needs 2, 8, 10 or 16, as in --base=16";
                    return invocation;
                }
                invocation.base = std::atoi(value);
                continue;
            }
            if (const char* value = ValueAfter(argument, kPrecision)) {
                std::size_t digits = 0;
                if (!ReadCount(value, &digits) ||
                    digits > static_cast<std::size_t>(detail::PrecisionCalculator::kMaxDigits)) {
                    invocation.action = Action::Refuse;
                    invocation.error = "--precision needs a whole number of digits from 1 to "
                                       "1000, as in --precision=50";
                    return invocation;
                }
                invocation.precision = static_cast<int>(digits);
                continue;
            }
            if (const char* value = ValueAfter(argument, kTimeout)) {
                if (!ReadSeconds(value, &invocation.timeoutSeconds)) {
                    invocation.action = Action::Refuse;
                    invocation.error = "--timeout needs a number of seconds above 0, as in "
                                       "--timeout=0.5";
                    return invocation;
                }
                continue;
            }
            if (const char* value = ValueAfter(argument, kMaxVectorSize)) {
                if (!ReadCount(value, &invocation.maxVectorSize)) {
                    invocation.action = Action::Refuse;
                    invocation.error = "--max-vector-size needs a whole number of elements above "
                                       "0, as in --max-vector-size=100000";
                    return invocation;
                }
                continue;
            }
            if (const char* value = ValueAfter(argument, kMaxStringLength)) {
                if (!ReadCount(value, &invocation.maxStringLength)) {
                    invocation.action = Action::Refuse;
                    invocation.error = "--max-string-length needs a whole number of bytes above "
                                       "0, as in --max-string-length=65536";
                    return invocation;
                }
                continue;
            }
        }
        // Options may also follow "-" and "-i", which read their expressions as lines.
        if (lineMode)
            return Unexpected(invocation, argument);
        if (Is(argument, "-")) {
            invocation.action = Action::EvaluateLines;
            lineMode = true;
            continue;
        }
        invocation.action = Action::EvaluateOne;
        // After "--" the user has said that it is an expression.
        invocation.firstWord = optionsEnded ? nullptr : argument;
        invocation.expression = argument;
        for (int j = i + 1; j < argc && argv[j] != nullptr; ++j)
            invocation.expression.append(" ").append(argv[j]);
        return invocation;
    }
    return invocation;
}

bool LooksLikeOption(const char* argument) {
    const bool letter =
        (argument[0] == '-' && argument[1] == '-') &&
        ((argument[2] >= 'a' && argument[2] <= 'z') || (argument[2] >= 'A' && argument[2] <= 'Z'));
    return letter || Is(argument, "-v") || Is(argument, "-V");
}

namespace {

// An integral double in base 2, 8 or 16, digit for digit: its magnitude is a 53-bit
// mantissa times a power of two, so every digit is exact, up to the largest double
// (1024 binary digits). The sign of -0 is kept, as %g keeps it.
std::string WholeInBase(double value, int base) {
    const int bitsPerDigit = base == 2 ? 1 : base == 8 ? 3 : 4;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent); // in [0.5, 1), or 0
    // The magnitude is mantissa * 2^shift, with mantissa below 2^53.
    unsigned long long mantissa = 0;
    int shift = 0;
    if (fraction != 0) {
        if (exponent <= 53) {
            mantissa = static_cast<unsigned long long>(std::ldexp(fraction, exponent));
        } else {
            mantissa = static_cast<unsigned long long>(std::ldexp(fraction, 53));
            shift = exponent - 53;
        }
    }
    // Digits from the lowest: the shift's zero bits first, then the mantissa's bits.
    std::string digits;
    int bit = 0; // the position of the next digit's lowest bit
    const int width = fraction == 0 ? 1 : exponent;
    while (bit < width) {
        unsigned digit = 0;
        for (int k = 0; k < bitsPerDigit; ++k) {
            const int at = bit + k - shift;
            if (at >= 0 && at < 64 && ((mantissa >> at) & 1u) != 0)
                digit |= 1u << k;
        }
        digits.push_back("0123456789abcdef"[digit]);
        bit += bitsPerDigit;
    }
    std::reverse(digits.begin(), digits.end());
    const char* prefix = base == 2 ? "0b" : base == 8 ? "0o" : "0x";
    return std::string(std::signbit(value) ? "-" : "") + prefix + digits;
}

} // namespace

std::string FormatValue(double value, int digits, bool shortest, int base) {
    char text[96];
    if (base != 10 && std::isfinite(value) && value == std::floor(value))
        return WholeInBase(value, base);
    if (shortest && std::isfinite(value)) {
        // Whole numbers below 1e17 in full; otherwise the fewest significant digits that
        // read back to the same double (17 always do).
        if (value == std::floor(value) && std::fabs(value) < 1e17) {
            std::snprintf(text, sizeof text, "%.0f", value);
            return text;
        }
        for (int precision = 1; precision <= 17; ++precision) {
            std::snprintf(text, sizeof text, "%.*g", precision, value);
            if (std::strtod(text, nullptr) == value)
                return text;
        }
    }
    std::snprintf(text, sizeof text, "%.*g", digits > 0 ? digits : 20, value);
    return text;
}

namespace {

// A calculus value in the shortest output: the digits down to the place 10^p that twice its
// error reaches (so that the last digit printed is off by at most one), as few as
// FormatValue's shortest where that is fewer; a value smaller than half that place is 0.
// Without an error (0, NaN) it is FormatValue's shortest; whole values in base 2, 8 or 16
// are exact there as well.
std::string FormatToAccuracy(double value, double error, int base) {
    const std::string shortest = FormatValue(value, 0, true, base);
    if (!(error > 0) || !std::isfinite(value) || std::isinf(error) ||
        (base != 10 && value == std::floor(value)))
        return shortest;
    const int place = static_cast<int>(std::ceil(std::log10(2 * error)));
    if (std::fabs(value) < 0.5 * std::pow(10.0, place))
        return "0";
    char text[64];
    std::snprintf(text, sizeof text, "%.16e", value);
    const int exponent = std::atoi(std::strchr(text, 'e') + 1);
    const int digits = std::max(1, exponent - place + 1);
    if (digits >= 17)
        return shortest;
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value)
        return shortest;
    return text;
}

// The width of the terminal on standard output; else COLUMNS, else 80 (20 to 1000).
int OutputColumns() {
    int columns = 0;
    winsize size = {};
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0)
        columns = size.ws_col;
    if (columns <= 0) {
        const char* variable = std::getenv("COLUMNS");
        if (variable != nullptr)
            columns = std::atoi(variable);
    }
    if (columns <= 0)
        columns = 80;
    return std::min(1000, std::max(20, columns));
}

// A plot's frame: the labels of the y axis take kPlotLabel characters, then a space and
// the axis; the drawing has kPlotRows rows of Braille cells, each 2 dots wide and 4 high.
constexpr int kPlotLabel = 12;
constexpr int kPlotRows = 20;

// Cells across the drawing for a line of `columns` characters.
int PlotCells(int columns) {
    return columns - kPlotLabel - 2;
}

std::string Label(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value == 0 ? 0.0 : value);
    return text;
}

// The samples (one for each column of dots, from `from` to `to`) drawn in Braille
// characters: each sample's dot, joined half-way to its neighbours' so that the curve is
// unbroken; a NaN sample leaves its column empty, and a row ends at its last dot. The y axis is
// labelled with the largest and smallest sample (and 0 where it lies between), the x axis with the
// bounds. Empty when no sample is finite.
std::string DrawPlot(const std::vector<double>& y, double from, double to) {
    double low = INFINITY, high = -INFINITY;
    for (const double v : y)
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    if (!(low <= high))
        return "";
    double bottom = low, top = high;
    if (bottom == top) {
        const double pad = bottom == 0 ? 1 : std::fabs(bottom) / 10;
        bottom -= pad;
        top += pad;
    }
    const int cells = static_cast<int>((y.size() + 1) / 2);
    const int dots = 4 * kPlotRows;
    auto row = [&](double v) {
        const double at = (top - v) / (top - bottom) * (dots - 1);
        return std::min(dots - 1, std::max(0, static_cast<int>(std::lround(at))));
    };
    std::vector<unsigned> bits(static_cast<std::size_t>(cells) * kPlotRows, 0);
    auto set = [&](std::size_t column, int r) {
        static const unsigned kDot[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
        bits[static_cast<std::size_t>(r / 4) * cells + column / 2] |= kDot[column % 2][r % 4];
    };
    for (std::size_t j = 0; j < y.size(); ++j) {
        if (!std::isfinite(y[j]))
            continue;
        const int r = row(y[j]);
        int lowest = r, highest = r;
        for (const std::size_t k : {j - 1, j + 1}) {
            if (k >= y.size() || !std::isfinite(y[k]))
                continue;
            const int half = (r + row(y[k])) / 2;
            lowest = std::min(lowest, half);
            highest = std::max(highest, half);
        }
        for (int d = lowest; d <= highest; ++d)
            set(j, d);
    }
    // The text row of each label.
    const int zero = low < 0 && high > 0 ? row(0) / 4 : -1;
    std::string drawing;
    for (int r = 0; r < kPlotRows; ++r) {
        std::string label;
        if (r == 0)
            label = Label(top);
        else if (r == kPlotRows - 1)
            label = Label(bottom);
        else if (r == zero)
            label = "0";
        if (label.size() < kPlotLabel)
            drawing.append(kPlotLabel - label.size(), ' ');
        drawing += label;
        drawing += label.empty() ? " \u2502" : " \u2524";
        for (int c = 0; c < cells; ++c) {
            const unsigned cell = bits[static_cast<std::size_t>(r) * cells + c];
            if (cell == 0) {
                drawing += ' ';
            } else {
                const unsigned code = 0x2800 + cell; // three bytes of UTF-8
                drawing += static_cast<char>(0xE0 | (code >> 12));
                drawing += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                drawing += static_cast<char>(0x80 | (code & 0x3F));
            }
        }
        // No blanks at the end of a row.
        drawing.erase(drawing.find_last_not_of(' ') + 1);
        drawing += '\n';
    }
    drawing.append(kPlotLabel + 1, ' ');
    drawing += "\u2514";
    for (int c = 0; c < cells; ++c)
        drawing += "\u2500";
    drawing += '\n';
    const std::string left = Label(from), right = Label(to);
    std::string axis(kPlotLabel + 2, ' ');
    axis += left;
    const std::size_t width = kPlotLabel + 2 + static_cast<std::size_t>(cells);
    if (axis.size() + 1 + right.size() <= width)
        axis.append(width - axis.size() - right.size(), ' ');
    else
        axis += ' ';
    axis += right;
    drawing += axis + '\n';
    return drawing;
}

// Standard error is unbuffered: the line goes out in pieces, as it did through cerr.
int Fail(const std::string& reason) {
    std::fputs("varnel-calc: ", stderr);
    std::fwrite(reason.data(), 1, reason.size(), stderr);
    std::fputc('\n', stderr);
    return 1;
}

int FailToWrite() {
    return Fail("cannot write the result to standard output");
}

// Each text is flushed as soon as it is known, so that a program that writes a line to
// "varnel-calc -" and waits for the answer gets it, and so that values and failures
// appear in the order of the lines when standard output and error go to one place.
bool Print(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

// Ctrl-C while a line of "-" or "-i" is evaluated cancels that evaluation; at any other
// time it ends the program as usual, except at the interactive prompt, where it gives a
// new prompt. The time limit's backstop cancels through the same flag.
Varnel::Math::Cancellation interruption;
volatile std::sig_atomic_t evaluating = 0;
volatile std::sig_atomic_t interactive = 0;

void OnInterrupt(int signal) {
    if (evaluating || interactive) {
        interruption.Cancel();
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void CatchInterrupts() {
    struct sigaction action = {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr); // no SA_RESTART: a read at the prompt ends
}

// The backstop of --timeout. The library ends an evaluation within a few milliseconds of
// its limit; should some path of the engine ever miss its checks, a timer steps in, in two
// stages. At the limit plus 5 % and 10 ms it cancels the evaluation through the
// cancellation that every evaluation under a time limit watches: the library stops at its
// next check, the text fails with the time limit as its reason, and in "-" and "-i" the
// next line is read. Only an evaluation still running at twice the limit plus 1 s, stuck
// where nothing is checked, ends the program: the handler then writes a line made
// beforehand and calls _exit(1), so that it calls nothing but write and _exit.
class Backstop {
public:
    // lines: whether later lines would be lost should the program end.
    Backstop(double seconds, bool lines) : seconds_(seconds), lines_(lines) {
        if (seconds_ > 0) {
            struct sigaction action = {};
            action.sa_handler = &Backstop::Fire;
            sigemptyset(&action.sa_mask);
            sigaction(SIGALRM, &action, nullptr);
        }
    }

    // Arms the timer for one text; prefix goes between "varnel-calc: " and the reason.
    void Arm(const std::string& prefix) {
        if (!(seconds_ > 0))
            return;
        fired_.store(false);
        const int length = std::snprintf(
            line_, sizeof line_, "varnel-calc: %stime limit of %g s exceeded%s\n", prefix.c_str(),
            seconds_,
            lines_ ? ", and the evaluation did not stop: the program ends without the later lines"
                   : "");
        length_ = length < 0 ? 0 : std::min<std::size_t>(length, sizeof line_ - 1);
        const double cancel = std::min(seconds_ * 1.05 + 0.01, 1e8);
        const double end = std::min(seconds_ * 2 + 1, 2e8);
        itimerval timer = {};
        timer.it_value = Interval(cancel);
        timer.it_interval = Interval(end - cancel);
        setitimer(ITIMER_REAL, &timer, nullptr);
    }

    void Disarm() {
        if (!(seconds_ > 0))
            return;
        itimerval timer = {};
        setitimer(ITIMER_REAL, &timer, nullptr);
    }

    // Whether the timer cancelled the text armed for last.
    bool Fired() const { return seconds_ > 0 && fired_.load(); }

    // The reason of a text that the timer cancelled: the library's own words for the limit.
    std::string Reason() const {
        char text[64];
        std::snprintf(text, sizeof text, "time limit of %g s exceeded", seconds_);
        return text;
    }

private:
    static timeval Interval(double seconds) {
        timeval interval = {};
        interval.tv_sec = static_cast<time_t>(seconds);
        interval.tv_usec = static_cast<suseconds_t>((seconds - interval.tv_sec) * 1e6);
        return interval;
    }

    static void Fire(int) {
        if (!fired_.exchange(true)) {
            interruption.Cancel();
            return;
        }
        const ssize_t written = write(STDERR_FILENO, line_, length_);
        static_cast<void>(written);
        _exit(1);
    }

    static_assert(std::atomic<bool>::is_always_lock_free, "the handler needs a lock-free flag");
    static std::atomic<bool> fired_;
    static char line_[192];
    static std::size_t length_;
    const double seconds_;
    const bool lines_;
};

std::atomic<bool> Backstop::fired_{false};
char Backstop::line_[192];
std::size_t Backstop::length_ = 0;

// The program's evaluator: the limits of the command line, the backstop of its time limit,
// and how values are printed.
struct Evaluator {
    Varnel::Math::Limits limits;
    Backstop backstop;
    int digits;
    bool shortest;
    int base;
    bool degrees = false;      // angles in degrees
    int precision = 0;         // digits of the precise calculator; 0 for doubles
    bool printOptions = false; // --digits, --shortest or --base was given

    std::string Format(double value) const { return FormatValue(value, digits, shortest, base); }
    // A value with the error estimate the calculator gives it: to that accuracy in the
    // shortest output.
    std::string Format(double value, double error) const {
        return shortest ? FormatToAccuracy(value, error, base) : Format(value);
    }
};

// Runs evaluate (which returns whether it succeeded) under the backstop, turning what
// escapes into a reason. A text that the backstop cancelled fails with the time limit.
template <typename Evaluate>
bool Guard(Evaluator& evaluator, const std::string& prefix, std::string* reason,
           Evaluate evaluate) {
    struct Disarm {
        Backstop& backstop;
        ~Disarm() {
            backstop.Disarm();
            evaluating = 0;
        }
    };
    bool succeeded = false;
    try {
        evaluator.backstop.Arm(prefix);
        evaluating = 1;
        const Disarm disarm{evaluator.backstop};
        succeeded = evaluate();
    } catch (const std::bad_alloc&) {
        *reason = "out of memory";
    } catch (const std::exception& e) {
        *reason = e.what();
    } catch (...) {
        *reason = "unexpected error";
    }
    if (!succeeded && evaluator.backstop.Fired())
        *reason = evaluator.backstop.Reason();
    return succeeded;
}

// An argument under --precision: on the precise calculator, printed as it formats it.
int EvaluatePrecise(Evaluator& evaluator, const Invocation& invocation) {
    std::string printed, reason;
    if (!Guard(evaluator, "", &reason, [&] {
            detail::PrecisionCalculator calculator(evaluator.precision, evaluator.limits);
            calculator.SetDegrees(evaluator.degrees);
            return calculator.Compute(invocation.expression, &printed, &reason);
        })) {
        if (invocation.firstWord != nullptr && LooksLikeOption(invocation.firstWord))
            return Fail("unknown option '" + detail::EscapeForMessage(invocation.firstWord) +
                        "' (see --help)");
        return Fail(reason);
    }
    return Print(printed) ? 0 : FailToWrite();
}

int EvaluateArgument(Evaluator& evaluator, const Invocation& invocation) {
    double value = 0.0, error = 0.0;
    std::string reason;
    // A text that calls the calculator's own functions (integrate, fact, ...) or names deg,
    // and every text in degrees, runs on a calculator; every other text on Expression, as it
    // always has.
    const std::string& text = invocation.expression;
    if (evaluator.precision > 0)
        return EvaluatePrecise(evaluator, invocation);
    const bool calculus = evaluator.degrees || Varnel::Math::Calculator::UsesItsNames(text);
    if (!Guard(evaluator, "", &reason, [&] {
            if (calculus) {
                Varnel::Math::Calculator calculator(evaluator.limits);
                calculator.SetDegrees(evaluator.degrees);
                return calculator.Compute(text, &value, &error, &reason);
            }
            Varnel::Math::Expression expression;
            expression.SetLimits(evaluator.limits);
            return expression.Compute(text, &value, &reason);
        })) {
        if (invocation.firstWord != nullptr && LooksLikeOption(invocation.firstWord))
            return Fail("unknown option '" +
                        Varnel::Math::detail::EscapeForMessage(invocation.firstWord) +
                        "' (see --help)");
        return Fail(reason);
    }
    return Print(evaluator.Format(value, error)) ? 0 : FailToWrite();
}

// A line that ends the run: "quit" or "exit" alone, with blanks around it or not.
bool IsQuit(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    const std::size_t last = line.find_last_not_of(" \t\r");
    return first != std::string::npos && (line.compare(first, last - first + 1, "quit") == 0 ||
                                          line.compare(first, last - first + 1, "exit") == 0);
}

// Where lines come from: standard input as it is, or the terminal with a prompt.
class LineSource {
public:
    virtual ~LineSource() = default;
    // The next line without its line break; false at the end, or at a line "quit" or
    // "exit".
    virtual bool Next(std::string* line) = 0;
    // Whether reading failed, once Next has returned false.
    virtual bool Failed() const { return false; }
};

class InputLines final : public LineSource {
public:
    ~InputLines() override { std::free(data_); }

    bool Next(std::string* line) override {
        interruption.Reset();
        const ssize_t length = getline(&data_, &capacity_, stdin);
        if (length < 0)
            return false;
        line->assign(data_, static_cast<std::size_t>(length));
        if (!line->empty() && line->back() == '\n')
            line->pop_back();
        return !IsQuit(*line);
    }

    bool Failed() const override { return std::ferror(stdin) != 0; }

private:
    char* data_ = nullptr; // getline's buffer, grown as lines need
    std::size_t capacity_ = 0;
};

// The prompt. With libedit, lines are edited (emacs keys) and the last 1000 are kept in
// ~/.varnel_calc_history, saved after each line; without it, lines are read as typed.
// libedit's own API is used, not its readline emulation, which would link in the lookups
// of user names that a static program cannot do.
class PromptLines final : public LineSource {
public:
    PromptLines() {
#ifdef VARNEL_HAVE_LIBEDIT
        const char* home = std::getenv("HOME");
        if (home != nullptr && home[0] != '\0')
            file_ = std::string(home) + "/.varnel_calc_history";
        history_ = history_init();
        editor_ = el_init("varnel-calc", stdin, stdout, stderr);
        if (history_ != nullptr) {
            HistEvent event;
            history(history_, &event, H_SETSIZE, 1000);
            history(history_, &event, H_SETUNIQUE, 1);
            if (!file_.empty())
                history(history_, &event, H_LOAD, file_.c_str());
        }
        if (editor_ != nullptr) {
            el_set(editor_, EL_PROMPT, &Prompt);
            el_set(editor_, EL_EDITOR, "emacs");
            // libedit puts the terminal back before a signal reaches the program's handler.
            el_set(editor_, EL_SIGNAL, 1);
            if (history_ != nullptr)
                el_set(editor_, EL_HIST, history, history_);
        }
#endif
    }

    ~PromptLines() override {
#ifdef VARNEL_HAVE_LIBEDIT
        if (editor_ != nullptr)
            el_end(editor_);
        if (history_ != nullptr)
            history_end(history_);
#endif
        std::free(data_);
    }

    bool Next(std::string* line) override {
        for (;;) {
            interruption.Reset();
#ifdef VARNEL_HAVE_LIBEDIT
            if (editor_ != nullptr) {
                // The terminal goes to libedit's mode before the prompt is shown, so that
                // keys typed as soon as it shows are not echoed twice or read as a line.
                el_set(editor_, EL_PREP_TERM, 1);
                int count = 0;
                errno = 0;
                const char* read = el_gets(editor_, &count);
                if (read == nullptr || count <= 0) {
                    if (count < 0 && (errno == EINTR || interruption.Cancelled())) {
                        // Ctrl-C at the prompt: a new prompt.
                        std::fputc('\n', stdout);
                        std::fflush(stdout);
                        continue;
                    }
                    break;
                }
                line->assign(read, static_cast<std::size_t>(count));
                if (!line->empty() && line->back() == '\n')
                    line->pop_back();
                if (IsQuit(*line))
                    return false;
                if (line->find_first_not_of(" \t\r") != std::string::npos)
                    Remember(read);
                return true;
            }
#endif
            std::fputs("> ", stdout);
            std::fflush(stdout);
            errno = 0;
            const ssize_t length = getline(&data_, &capacity_, stdin);
            if (length < 0) {
                if (errno == EINTR || interruption.Cancelled()) {
                    // Ctrl-C at the prompt: a new prompt.
                    std::clearerr(stdin);
                    std::fputc('\n', stdout);
                    continue;
                }
                break;
            }
            line->assign(data_, static_cast<std::size_t>(length));
            if (!line->empty() && line->back() == '\n')
                line->pop_back();
            return !IsQuit(*line);
        }
        // Ctrl-D: the shell's prompt on a line of its own.
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return false;
    }

private:
#ifdef VARNEL_HAVE_LIBEDIT
    static const char* Prompt(EditLine*) {
        return "> ";
    }

    // Keeps a line in the history, and the history in its file (read and written by the
    // user alone: libedit creates it so).
    void Remember(const char* text) {
        if (history_ == nullptr)
            return;
        HistEvent event;
        history(history_, &event, H_ENTER, text);
        if (!file_.empty())
            history(history_, &event, H_SAVE, file_.c_str());
    }

    EditLine* editor_ = nullptr;
    History* history_ = nullptr;
    std::string file_;
#endif
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// Why a precision is refused with --digits, --shortest or --base (after "--precision" or
// "precision").
const char kWithPrintOptions[] = "does not go with --digits, --shortest or --base: it prints "
                                 "the digits that are right, in base 10";

// A line "precision DIGITS" or "precision off", with blanks around its words: *digits is
// the precision, 0 for off, -1 for a number out of range (1 to 1000). False for any other
// line, which is an expression ("precision" may be a variable's name).
bool ReadPrecisionCommand(const std::string& line, int* digits) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line.compare(first, 9, "precision") != 0)
        return false;
    const std::size_t start = line.find_first_not_of(" \t", first + 9);
    if (start == std::string::npos || start == first + 9)
        return false;
    const std::size_t end = line.find_last_not_of(" \t\r") + 1;
    const std::string word = line.substr(start, end - start);
    if (word == "off") {
        *digits = 0;
        return true;
    }
    if (word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    std::size_t count = 0;
    *digits = ReadCount(word.c_str(), &count) &&
                      count <= static_cast<std::size_t>(detail::PrecisionCalculator::kMaxDigits)
                  ? static_cast<int>(count)
                  : -1;
    return true;
}

// The calculator of "-" and "-i": on doubles, or on the precise calculator once a
// precision is set (--precision, or a line "precision DIGITS"); "precision off" goes back
// to doubles. A change of precision keeps what lines defined; a switch between doubles and
// a precision runs the lines that defined or assigned something again on the new
// calculator, and then the last line that gave a value (for ans), printing nothing, so
// that what they defined holds there too.
class Session {
public:
    using Outcome = Varnel::Math::Calculator::Outcome;

    Session(const Varnel::Math::Limits& limits, int precision) : limits_(limits) {
        Switch(precision);
    }

    // Runs a line: a value as it prints in *printed, a plot line's samples in *result (on
    // doubles).
    Outcome Run(const std::string& line, const Evaluator& evaluator,
                Varnel::Math::Calculator::Result* result, std::string* printed,
                std::string* reason) {
        int digits = 0;
        if (ReadPrecisionCommand(line, &digits)) {
            if (digits < 0) {
                *reason = "precision needs a whole number of digits from 1 to 1000, or off, as "
                          "in precision 50";
                return Outcome::Failed;
            }
            if (digits > 0 && evaluator.printOptions) {
                *reason = std::string("precision ") + kWithPrintOptions;
                return Outcome::Failed;
            }
            if (precise_ && digits > 0)
                precise_->SetDigits(digits);
            else if (precise_ || digits > 0)
                Switch(digits);
            return Outcome::Defined;
        }
        Outcome outcome = Outcome::Failed;
        if (precise_) {
            outcome = precise_->Run(line, result, printed, reason);
        } else {
            outcome = doubles_->Run(line, result, reason);
            if (outcome == Outcome::Value)
                *printed = evaluator.Format(result->value, result->error);
        }
        // Kept for a switch: the lines that define or assign something, and the last line
        // that gave a value (for ans), so that a long run of values keeps nothing.
        if (outcome == Outcome::Defined || (outcome == Outcome::Value && Assigns(line)))
            lines_.push_back({line, degrees_});
        else if (outcome == Outcome::Value)
            lastValue_ = {line, degrees_};
        return outcome;
    }

    // The unit of angles for the lines to come, on either calculator.
    void SetDegrees(bool degrees) {
        degrees_ = degrees;
        SetUnit(degrees);
    }

private:
    void Switch(int precision) {
        doubles_.reset();
        precise_.reset();
        if (precision > 0)
            precise_ = std::make_unique<detail::PrecisionCalculator>(precision, limits_);
        else
            doubles_ = std::make_unique<Varnel::Math::Calculator>(limits_);
        std::string printed, reason;
        double value = 0;
        std::vector<Kept> replayed = lines_;
        if (!lastValue_.line.empty())
            replayed.push_back(lastValue_);
        // Each line in the unit of angles it ran in, so that a function keeps its unit.
        for (const Kept& kept : replayed) {
            SetUnit(kept.degrees);
            if (precise_)
                precise_->Run(kept.line, &printed, &reason);
            else
                doubles_->Run(kept.line, &value, &reason);
        }
        SetUnit(degrees_);
    }

    void SetUnit(bool degrees) {
        if (precise_)
            precise_->SetDegrees(degrees);
        else
            doubles_->SetDegrees(degrees);
    }

    // Whether a line that gave a value may also have kept something (an assignment or a
    // declaration among its statements).
    static bool Assigns(const std::string& line) {
        return line.find(":=") != std::string::npos || line.find("var") != std::string::npos;
    }

    const Varnel::Math::Limits limits_;
    std::unique_ptr<Varnel::Math::Calculator> doubles_;
    std::unique_ptr<detail::PrecisionCalculator> precise_;
    // A line run again at a switch, with the unit of angles it ran in.
    struct Kept {
        std::string line;
        bool degrees = false;
    };
    bool degrees_ = false;
    std::vector<Kept> lines_; // the lines that kept something, in order
    Kept lastValue_;          // the last line that gave a value and kept nothing
};

// A line of "-" and "-i" that is a command rather than an expression, with blanks around
// it or not: "degrees" and "radians" set the unit of angles for the lines after it, "help"
// prints the summary and "help NAME" one entry (*text). A command gives no value and leaves
// ans as it is; "help" with a name it has no entry for fails, with *text the reason.
enum class Command { None, Done, Failed };

template <typename Calculator>
Command SessionCommand(const std::string& line, Calculator& calculator, std::string* text) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return Command::None;
    const std::size_t last = line.find_last_not_of(" \t\r");
    const std::string words = line.substr(first, last - first + 1);
    if (words == "degrees" || words == "radians") {
        calculator.SetDegrees(words == "degrees");
        return Command::Done;
    }
    if (words == "help") {
        *text = HelpSummary();
        return Command::Done;
    }
    if (words.compare(0, 5, "help ") != 0 && words.compare(0, 5, "help\t") != 0)
        return Command::None;
    const std::string name = words.substr(words.find_first_not_of(" \t", 5));
    if (HelpEntry(name, text))
        return Command::Done;
    *text = "help: no entry for '" + detail::EscapeForMessage(name) +
            "' (help alone lists the names it knows)";
    return Command::Failed;
}

// The lines of "-" and "-i" share one session, so that what a line defines holds for
// the later ones. Lines are read whole, however long, and counted from 1 (blank ones too)
// so that a failure names the line an editor shows; at the prompt the number is left out.
int EvaluateLines(Evaluator& evaluator, LineSource& source, bool numbered) {
    CatchInterrupts();
    Varnel::Math::Limits limits = evaluator.limits;
    limits.cancellation = &interruption;
    Session session(limits, evaluator.precision);
    session.SetDegrees(evaluator.degrees);
    bool anyFailed = false;
    unsigned long number = 0;
    std::string line;
    // Ctrl-C between the end of a line and its evaluation stops that evaluation: the flag
    // is cleared when a line is asked for (PromptLines::Next), not here.
    // A plot is as wide as the output: at the prompt, the terminal as it is for each line.
    const int columns = OutputColumns();
    while (source.Next(&line)) {
        ++number;
        Varnel::Math::Calculator::Result result;
        result.plotPoints =
            static_cast<std::size_t>(2 * PlotCells(numbered ? columns : OutputColumns()));
        std::string printed;
        std::string reason;
        const std::string where = numbered ? "line " + std::to_string(number) + ": " : "";
        std::string said;
        const Command command = SessionCommand(line, session, &said);
        if (command == Command::Failed) {
            Fail(where + said);
            anyFailed = true;
            continue;
        }
        if (command == Command::Done) {
            if (!said.empty() && !Print(said))
                return FailToWrite();
            continue;
        }
        using Outcome = Varnel::Math::Calculator::Outcome;
        Outcome outcome = Outcome::Failed;
        Guard(evaluator, where, &reason, [&] {
            outcome = session.Run(line, evaluator, &result, &printed, &reason);
            return outcome != Outcome::Failed;
        });
        std::string drawing;
        if (outcome == Outcome::Plotted) {
            drawing = DrawPlot(result.plot, result.plotFrom, result.plotTo);
            if (drawing.empty()) {
                outcome = Outcome::Failed;
                reason = "plot: the text has no finite value between " + Label(result.plotFrom) +
                         " and " + Label(result.plotTo);
            }
        }
        if (outcome == Outcome::Failed) {
            Fail(where + reason);
            anyFailed = true;
        } else if (outcome == Outcome::Value && !Print(printed + "\n")) {
            return FailToWrite();
        } else if (outcome == Outcome::Plotted && !Print(drawing)) {
            return FailToWrite();
        }
    }
    if (source.Failed())
        return Fail("cannot read standard input");
    return anyFailed ? 1 : 0;
}

} // namespace

int Run(int argc, char** argv) {
    const Invocation invocation = ParseArguments(argc, argv);
    Evaluator evaluator{Varnel::Math::Limits(), Backstop(invocation.timeoutSeconds, false),
                        invocation.digits,      invocation.shortest,
                        invocation.base,        invocation.degrees,
                        invocation.precision};
    evaluator.limits.seconds = invocation.timeoutSeconds;
    evaluator.limits.maxVectorSize = invocation.maxVectorSize;
    evaluator.limits.maxStringLength = invocation.maxStringLength;
    evaluator.degrees = invocation.degrees;
    evaluator.printOptions = invocation.digits > 0 || invocation.shortest || invocation.base != 10;
    // The backstop cancels through it. Without a time limit an argument's text is left
    // unwatched, so that it runs as fast as it would without the program.
    if (invocation.timeoutSeconds > 0)
        evaluator.limits.cancellation = &interruption;
    // Lines are printed as briefly as they read back, unless --digits says otherwise.
    Evaluator lines = {evaluator.limits,    Backstop(invocation.timeoutSeconds, true),
                       invocation.digits,   invocation.shortest || invocation.digits == 0,
                       invocation.base,     invocation.degrees,
                       invocation.precision};
    lines.printOptions = evaluator.printOptions;
    const bool evaluates = invocation.action == Action::EvaluateOne ||
                           invocation.action == Action::EvaluateLines ||
                           invocation.action == Action::Interact;
    if (evaluates && invocation.precision > 0 && evaluator.printOptions)
        return Fail(std::string("--precision ") + kWithPrintOptions);
    switch (invocation.action) {
    case Action::ShowHelp:
        return Print(UsageText()) ? 0 : Fail("cannot write to standard output");
    case Action::ShowVersion:
        return Print(VersionText()) ? 0 : Fail("cannot write to standard output");
    case Action::EvaluateOne:
        return EvaluateArgument(evaluator, invocation);
    case Action::EvaluateLines: {
        InputLines source;
        return EvaluateLines(lines, source, true);
    }
    case Action::Interact: {
        interactive = 1;
        PromptLines source;
        const int status = EvaluateLines(lines, source, false);
        interactive = 0;
        return status;
    }
    case Action::Refuse:
        return Fail(invocation.error);
    case Action::AskForArguments:
        break;
    }
    return Print("Add arguments") ? 0 : FailToWrite();
}

const char* UsageText() {
    return "Usage: varnel-calc [OPTION]... [--] EXPRESSION...\n"
           "  or:  varnel-calc [OPTION]... - [OPTION]...\n"
           "  or:  varnel-calc [OPTION]... -i [OPTION]...\n"
           "  or:  varnel-calc --help | --version\n"
           "Evaluate a mathematical expression and print its value with up to 20\n"
           "significant digits and no line break. Several arguments are joined by\n"
           "spaces into one expression.\n"
           "\n"
           "  -            read expressions from standard input, one per line, and print\n"
           "               each value on a line of its own; blank and comment lines are\n"
           "               skipped, and a line quit or exit ends the run\n"
           "  -i, --interactive\n"
           "               the same at a prompt on the terminal, with line editing and\n"
           "               history where built with libedit; Ctrl-D, quit or exit ends it\n"
           "  --           end of options: the next argument is the expression\n"
           "  -h, --help   print this help and exit\n"
           "  --version    print the version and exit\n"
           "\n"
           "Numbers:\n"
           "  --digits=N   print N significant digits (1 to 20)\n"
           "  --shortest   print the shortest text that reads back to the same value\n"
           "               (the default of - and -i); a value computed from integrate,\n"
           "               derivative, solve or minimize, only the digits its error\n"
           "               estimate supports\n"
           "  --base=B     print whole values in base 2, 8 or 16 (0b, 0o, 0x), exactly\n"
           "               at any size; other values as without it\n"
           "  --degrees    angles in degrees: sin(30) is 0.5, atan(1) is 45 (in - and -i,\n"
           "               the lines degrees and radians switch)\n"
           "  --precision=DIGITS\n"
           "               compute with DIGITS significant decimal digits (1 to 1000)\n"
           "               and print as many as are right; whole numbers are exact up\n"
           "               to 10^1000; it refuses --digits, --shortest and --base\n"
           "\n"
           "Limits, for each expression (a failure when it goes over one):\n"
           "  --timeout=SECONDS\n"
           "               time to compile and evaluate it\n"
           "  --max-vector-size=N\n"
           "               elements of any vector it makes\n"
           "  --max-string-length=N\n"
           "               bytes of any string it makes\n"
           "\n"
           "With - and -i, what a line defines holds for the later lines:\n"
           "  a := 3             a variable (also var a := 3); nothing is printed\n"
           "  f(x, y) := x*y     a function of up to four parameters\n"
           "  ans                the last value printed\n"
           "  plot('text', 'x', a, b)\n"
           "                     draw the text from a to b, as wide as the terminal\n"
           "  precision 50       compute with 50 digits from now on (precision off: doubles)\n"
           "Ctrl-C stops the evaluation of a line. A failing line prints one line on\n"
           "standard error and the others go on. A line help prints a summary of the\n"
           "names, help NAME the entry of one.\n"
           "\n"
           "Functions besides the language's own (in every mode):\n"
           "  integrate('text', 'x', a, b)         adaptive; a and b may be -inf or inf\n"
           "  derivative('text', 'x', at[, order]) order 1 (default), 2 or 3\n"
           "  solve('text', 'x', a, b)             a root between a and b, where the\n"
           "                                       text changes sign\n"
           "  minimize('text', 'x', a, b)          where the text is least between a\n"
           "                                       and b (the lowest minimum a scan of\n"
           "                                       64 intervals finds, a and b included)\n"
           "  fact(n) comb(n, k) perm(n, k) gcd(a, b) lcm(a, b)\n"
           "                                       exact, or a failure above 2^53\n"
           "\n"
           "Quote the expression for the shell, e.g. varnel-calc '2^0.5 * (1 + pi)'.\n"
           "Known names: pi, epsilon, inf, and deg, one degree (pi/180, or 1 with\n"
           "--degrees: sin(30*deg)). Whole numbers may be written in base 16, 2 or 8:\n"
           "0x1F, 0b101, 0o17.\n"
           "\n"
           "Exit status: 0 when every value was printed (or no argument was given),\n"
           "1 when an expression fails; each failure is one line on standard error.\n"
           "\n"
           "The expression language is described in language.md, installed with the\n"
           "documentation (/usr/share/doc/varnel-calc/language.md from the Debian\n"
           "package), and in the manual page varnel-calc(1).\n";
}

const char* VersionText() {
    return "varnel-calc (varnel-math) " VARNEL_VERSION "\n"
           "License MIT: <https://opensource.org/licenses/MIT>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace cli
} // namespace Math
} // namespace Varnel
