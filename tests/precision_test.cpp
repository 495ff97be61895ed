// SPDX-License-Identifier: MIT
// varnel-calc --precision as a user runs it: values against digits from bc and known
// constants, exact whole numbers, sessions that change the precision, and the refusals.
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

Outcome RunCalc(const std::vector<std::string>& args) {
    return RunProgram(VARNEL_CALC, args);
}

Outcome RunLines(const std::vector<std::string>& args, const std::string& input) {
    return RunProgramWithInput(VARNEL_CALC, args, input);
}

// e and the square root of 2 to 1000 digits, which two rows each expect: the constant and
// the calculus that gives it.
const char kExp1At1000[] =
    "2."
    "71828182845904523536028747135266249775724709369995957496696762772407663035354759457138217"
    "85251664274274663919320030599218174135966290435729003342952605956307381323286279434907632"
    "33829880753195251019011573834187930702154089149934884167509244761460668082264800168477411"
    "85374234544243710753907774499206955170276183860626133138458300075204493382656029760673711"
    "32007093287091274437470472306969772093101416928368190255151086574637721112523897844250569"
    "53696770785449969967946864454905987931636889230098793127736178215424999229576351482208269"
    "89519366803318252886939849646510582093923982948879332036250944311730123819706841614039701"
    "98376793206832823764648042953118023287825098194558153017567173613320698112509961818815930"
    "41690351598888519345807273866738589422879228499892086805825749279610484198444363463244968"
    "48756023362482704197862320900216099023530436994184914631409343173814364054625315209618369"
    "08887070167683964243781405927145635490613031072085103837505101157477041718986106873969655"
    "21267154688957035035";
const char kSqrt2At1000[] =
    "1."
    "41421356237309504880168872420969807856967187537694807317667973799073247846210703885038753"
    "43276415727350138462309122970249248360558507372126441214970999358314132226659275055927557"
    "99950501152782060571470109559971605970274534596862014728517418640889198609552329230484308"
    "71432145083976260362799525140798968725339654633180882964062061525835239505474575028775996"
    "17298355752203375318570113543746034084988471603868999706990048150305440277903164542478230"
    "68492936918621580578463111596668713013015618568987237235288509264861249497715421833420428"
    "56860601468247207714358548741556570696776537202264854470158588016207584749226572260020855"
    "84466521458398893944370926591800311388246468157082630100594858704003186480342194897278290"
    "64104507263688131373985525611732204024509122770022694112757362728049573810896750401836986"
    "83684507257993647290607629969413804756548237289971803268024744206292691248590521810044598"
    "42150591120249441341728531478105803603371077309182869314710171111683916581726889419758716"
    "58215212822951848847";

// The expected values were computed with bc -l at a scale of the precision plus 40 digits
// (pi as 4*a(1), e as e(1), the integrals, derivatives, roots and minima by their closed
// forms) and rounded to the precision's significant digits, without the zeros that end a
// fraction; they are pasted here, not computed by the program under test.
TEST(Precision, ValuesAgreeWithBc) {
    const struct {
        int digits;
        const char* text;
        const char* printed;
    } cases[] = {
        {50, "pi", "3.1415926535897932384626433832795028841971693993751"},
        {50, "sqrt(2)", "1.4142135623730950488016887242096980785696718753769"},
        {50, "exp(1)", "2.7182818284590452353602874713526624977572470937"},
        {50, "log(2)", "0.69314718055994530941723212145817656807550013436026"},
        {50, "sin(1)", "0.84147098480789650665250232163029899962256306079837"},
        {50, "cos(1)", "0.54030230586813971740093660744297660373231042061792"},
        {50, "atan(0.5)", "0.46364760900080611621425623146121440202853705428612"},
        {50, "1/3", "0.33333333333333333333333333333333333333333333333333"},
        {50, "2^0.5", "1.4142135623730950488016887242096980785696718753769"},
        {50, "10^(1/3)", "2.1544346900318837217592935665193504952593449421921"},
        {50, "log1p(1e-40)", "9.9999999999999999999999999999999999999995e-41"},
        {50, "expm1(1e-40)", "1.00000000000000000000000000000000000000005e-40"},
        {50, "2^200", "1.6069380442589902755419620923411626025222029937828e+60"},
        {50, "tan(1)", "1.5574077246549022305069748074583601730872507723815"},
        {50, "asin(0.5)*6", "3.1415926535897932384626433832795028841971693993751"},
        {50, "sinh(1)", "1.1752011936438014568823818505956008151557179813341"},
        {50, "asinh(2)", "1.443635475178810342493276740273105269405553003157"},
        {50, "atanh(0.5)", "0.54930614433405484569762261846126285232374527891137"},
        {50, "acosh(2)", "1.3169578969248167086250463473079684440269819714675"},
        {50, "log10(2)", "0.30102999566398119521373889472449302676818988146211"},
        {50, "hypot(1, 2)", "2.2360679774997896964091736687312762354406183596115"},
        {50, "integrate('exp(-x^2)', 'x', -inf, inf)",
         "1.7724538509055160272981674833411451827975494561224"},
        {50, "integrate('sin(x)', 'x', 0, 1)",
         "0.45969769413186028259906339255702339626768957938208"},
        {50, "integrate('1/sqrt(x)', 'x', 0, 2)",
         "2.8284271247461900976033774484193961571393437507539"},
        {50, "integrate('exp(-x)', 'x', 1, inf)",
         "0.36787944117144232159552377016146086744581113103177"},
        {50, "derivative('exp(x)', 'x', 1)", "2.7182818284590452353602874713526624977572470937"},
        {50, "derivative('sin(x)', 'x', 1, 2)",
         "-0.84147098480789650665250232163029899962256306079837"},
        {50, "derivative('log(x)', 'x', 3, 3)",
         "0.074074074074074074074074074074074074074074074074074"},
        {50, "solve('x^2 - 2', 'x', 0, 2)", "1.4142135623730950488016887242096980785696718753769"},
        {50, "solve('exp(x) - 3', 'x', 0, 2)",
         "1.0986122886681096913952452369225257046474905578227"},
        {50, "minimize('x*log(x)', 'x', 0, 1)",
         "0.36787944117144232159552377016146086744581113103177"},
        {50, "minimize('sin(x)', 'x', 0, 10)",
         "4.7123889803846898576939650749192543262957540990627"},
        // 1/e and 2/e: the minimum's place, and a value computed from it.
        {30, "minimize('x*log(x)', 'x', 0, 1)", "0.367879441171442321595523770161"},
        {30, "2*minimize('x*log(x)', 'x', 0, 1)", "0.735758882342884643191047540323"},
        {30, "integrate('exp(-x)', 'x', 1, inf)", "0.367879441171442321595523770161"},
        // Derivatives beside a kink, and of smooth texts where they are 0.
        {40, "derivative('abs(x)', 'x', 1)", "1"},
        {40, "derivative('x^3', 'x', 0)", "0"},
        {40, "derivative('x^2 - 2*x', 'x', 1)", "0"},
        {40, "derivative('cos(x)', 'x', 0)", "0"},
        {40, "derivative('sin(x)', 'x', 0, 3)", "-1"},
        {100, "pi",
         "3."
         "14159265358979323846264338327950288419716939937510582097494459230781640628620899862803482"
         "5342117068"},
        {100, "exp(1)",
         "2."
         "71828182845904523536028747135266249775724709369995957496696762772407663035354759457138217"
         "8525166427"},
        {100, "sqrt(2)",
         "1."
         "41421356237309504880168872420969807856967187537694807317667973799073247846210703885038753"
         "4327641573"},
        {100, "1/7",
         "0."
         "14285714285714285714285714285714285714285714285714285714285714285714285714285714285714285"
         "71428571429"},
        {100, "log(10)",
         "2."
         "30258509299404568401799145468436420760110148862877297603332790096757260967735248023599720"
         "5089598298"},
        {100, "integrate('1/(1+x^2)', 'x', 0, 1)",
         "0."
         "78539816339744830961566084581987572104929234984377645524373614807695410157155224965700870"
         "6335529267"},
        {100, "solve('x^3 - 2', 'x', 1, 2)",
         "1."
         "25992104989487316476721060727822835057025146470150798008197511215529967651395948372939656"
         "2436255094"},
        {100, "derivative('atan(x)', 'x', 1)", "0.5"},
        {1000, "pi",
         "3."
         "14159265358979323846264338327950288419716939937510582097494459230781640628620899862803482"
         "53421170679821480865132823066470938446095505822317253594081284811174502841027019385211055"
         "59644622948954930381964428810975665933446128475648233786783165271201909145648566923460348"
         "61045432664821339360726024914127372458700660631558817488152092096282925409171536436789259"
         "03600113305305488204665213841469519415116094330572703657595919530921861173819326117931051"
         "18548074462379962749567351885752724891227938183011949129833673362440656643086021394946395"
         "22473719070217986094370277053921717629317675238467481846766940513200056812714526356082778"
         "57713427577896091736371787214684409012249534301465495853710507922796892589235420199561121"
         "29021960864034418159813629774771309960518707211349999998372978049951059731732816096318595"
         "02445945534690830264252230825334468503526193118817101000313783875288658753320838142061717"
         "76691473035982534904287554687311595628638823537875937519577818577805321712268066130019278"
         "76611195909216420199"},
        {1000, "exp(1)", kExp1At1000},
        {1000, "sqrt(2)", kSqrt2At1000},
        {1000, "solve('x^2 - 2', 'x', 1, 2)", kSqrt2At1000},
        {1000, "derivative('exp(x)', 'x', 1)", kExp1At1000},
        {1000, "fact(300)",
         "30605751221644063603537046129726862938858880417357699941677674125947653317671686746551529"
         "14224775733499391478887017263688642639077590031542268429279069745598412254769302719546040"
         "08012215776252176854255965356903506788725264321896264299365204576448830388909753943489625"
         "43605322598077652127082243763944912012867867536830571229368194364995646049816645022771650"
         "01851765464693401122260347297240663332585835068701501697941688503537521375549102891264071"
         "57154830282284937952636580145235233156936482233436799254594095276820608062232812387383880"
         "817049600000000000000000000000000000000000000000000000000000000000000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.digits) + " digits: " + c.text);
        const Outcome run = RunCalc({"--precision=" + std::to_string(c.digits), c.text});
        EXPECT_EQ(c.printed, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
    }
}

// Whole numbers are exact while they fit the digits, and a rounded value prints no digit
// beyond the precision: 2^100 has 31 digits, fact(25) 26, 123456789 * 987654321 18 (as a
// double it prints ...264).
TEST(Precision, WholeNumbersAreExactWhileTheyFit) {
    const struct {
        int digits;
        const char* text;
        const char* printed;
    } cases[] = {
        {50, "2^100", "1267650600228229401496703205376"},
        {31, "2^100", "1267650600228229401496703205376"},
        {30, "2^100", "1.26765060022822940149670320538e+30"},
        {50, "fact(25)", "15511210043330985984000000"},
        {50, "123456789*987654321", "121932631112635269"},
        {10, "123456789*987654321", "1.219326311e+17"},
        {50, "comb(100, 50)", "100891344545564193334812497256"},
        {50, "perm(30, 20)", "73096577329197271449600000"},
        {50, "gcd(2^80, 6^40)", "1099511627776"},
        {50, "lcm(2^70, 3^40)", "14353237968448109868972222216943775514624"},
        {50, "2^53 + 1", "9007199254740993"},
        {50, "-2^64", "-18446744073709551616"},
        {50, "10^49", "10000000000000000000000000000000000000000000000000"},
        {50, "10^50", "1e+50"},
        {1, "1/3", "0.3"},
        {1, "2/3", "0.7"},
        {5, "0.1 + 0.2", "0.3"},
        {50, "0.1 + 0.2 == 0.3", "1"},
        {50, "1/3 * 3", "1"},
        {50, "0.00001234", "0.00001234"},
        {50, "1e-7", "1e-07"},
        {50, "-1/8", "-0.125"},
        {50, "1/0", "inf"},
        {50, "-1/0", "-inf"},
        {50, "sqrt(-1)", "nan"},
        {50, "0*-1", "-0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.digits) + " digits: " + c.text);
        const Outcome run = RunCalc({"--precision=" + std::to_string(c.digits), c.text});
        EXPECT_EQ(c.printed, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
    }
}

// The language's operators and functions all run at the precision. == compares exactly,
// as on doubles; equal() within 10^-digits relative, so that each case holds only where
// the function's value is right far beyond a double's digits.
TEST(Precision, EveryFunctionOfTheLanguageRuns) {
    const char* const cases[] = {
        "abs(-1/3) == 1/3",
        "equal(avg(1/3, 2/3), 1/2)",
        "ceil(1/3) + floor(-1/3) == 0",
        "clamp(0, 1/3, 1) == 1/3",
        "equal(frac(7/3), 1/3)",
        "trunc(-7/3) == -2",
        "round(2.5) == 3 and round(-2.5) == -3",
        "equal(roundn(1/3, 40), 0.3333333333333333333333333333333333333333)",
        "not(equal(roundn(1/3, 39), 0.3333333333333333333333333333333333333333))",
        "5 % 3 == 2",
        "min(1/3, 1/7) == 1/7 and max(1/3, 1/7) == 1/3",
        "sgn(-1/3) == -1",
        "equal(exp(log(1/3)), 1/3)",
        "equal(log2(2^60), 60)",
        "equal(logn(3^40, 3), 40)",
        "equal(root(2^90, 3), 2^30)",
        "equal(root(-27, 3), -3)",
        "equal(sqrt(2)^2, 2)",
        "equal(sin(pi/6), 1/2) and equal(cos(pi/3), 1/2) and equal(tan(pi/4), 1)",
        "equal(cot(pi/4), 1) and sec(0) == 1 and equal(csc(pi/2), 1)",
        "equal(asin(1), pi/2) and equal(acos(0), pi/2) and equal(atan(1), pi/4)",
        "equal(atan2(1, 1), pi/4)",
        "equal(sinh(asinh(1/3)), 1/3)",
        "equal(cosh(acosh(3)), 3)",
        "equal(tanh(atanh(1/3)), 1/3)",
        "erf(0) == 0 and equal(erf(1) + erfc(1), 1)",
        "erfc(10) > 2.0884875837625447e-45 and erfc(10) < 2.0884875837625448e-45",
        "equal(ncdf(0), 1/2)",
        "sinc(0) == 1",
        "equal(deg2rad(180), pi) and equal(rad2deg(pi), 180)",
        "equal(deg2grad(90), 100) and equal(grad2deg(100), 90)",
        "equal(hypot(3, 4), 5)",
        "equal(expm1(1e-30), 1e-30 + 5e-61)",
        "equal(log1p(1e-30), 1e-30 - 5e-61)",
        "equal(log10(10^-45), -45)",
        "shl(1, 70) == 2^70 and shr(2^70, 69) == 2",
        "(1 and 0) == 0 and (1 or 0) == 1 and (1 xor 1) == 0 and not(0) == 1",
        "(1 nand 1) == 0 and (0 nor 0) == 1 and (1 xnor 1) == 1",
        "var x := 1/3; x += 1/3; equal(x, 2/3)",
        "var v[3] := {1/3, 1/3, 1/3}; equal(sum(v), 1)",
        "var s := 0; for (var i := 1; i <= 10; i += 1) { s += 1/i }; equal(s, 7381/2520)",
        "if (1/3 > 0.3333333333333333333333, 1, 0)",
        "equal(epsilon, 10^-49)",
        "equal((0.1 + 0.2) * 10, 3)",
        "0.1 + 0.2 != 0.3 or equal(0.1 + 0.2, 0.3)",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const Outcome run = RunCalc({"--precision=50", text});
        EXPECT_EQ("1", run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
    }
}

// Lines of - and -i: definitions and ans at the precision, "precision N" keeps what lines
// defined, "precision off" goes back to doubles and "precision N" leaves them, both with
// what the lines so far defined.
TEST(Precision, SessionsChangeThePrecision) {
    const struct {
        std::vector<std::string> args;
        const char* input;
        const char* printed;
        const char* errors;
    } cases[] = {
        {{"--precision=30", "-"},
         "a := 1/3\nf(x) := x^2 + a\nf(2)\nans * 3\nprecision 10\nans\na\n",
         "4.33333333333333333333333333333\n13\n13\n0.3333333333\n",
         ""},
        {{"-"},
         "a := 1/3\na\nprecision 25\na\nf(x) := 2*x\nf(a)\nprecision off\nans\nf(a)\n",
         "0.3333333333333333\n0.3333333333333333333333333\n0.6666666666666666666666667\n"
         "0.6666666666666666\n0.6666666666666666\n",
         ""},
        {{"-", "--precision=40"},
         "fact(30)\nvar v[2] := {1/7, 2}\nv[0]\nprecision 0\nprecision 1001\n"
         "precision := 3\nprecision * 2\n",
         "265252859812191058636308480000000\n0.1428571428571428571428571428571428571429\n6\n",
         "varnel-calc: line 4: precision needs a whole number of digits from 1 to 1000, or off, "
         "as in precision 50\n"
         "varnel-calc: line 5: precision needs a whole number of digits from 1 to 1000, or off, "
         "as in precision 50\n"},
        {{"--precision=20", "-"},
         "1/0 +\nb := 2\nb/3\n",
         "0.66666666666666666667\n",
         "varnel-calc: line 1: ERR242 - Premature end of expression[1] (at position 6)\n"},
        {{"-i", "--precision=20"},
         "1/3\nprecision 5\n1/3\n",
         "0.33333333333333333333\n0.33333\n\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const Outcome run = RunLines(c.args, c.input);
        EXPECT_EQ(c.printed, run.out);
        EXPECT_EQ(c.errors, run.err);
        EXPECT_EQ(c.errors[0] == '\0' ? 0 : 1, run.status);
    }
}

// What fails, fails as a line of the calculator on doubles does: the counting functions
// beyond their exact range, calculus without a result, and values --precision refuses.
TEST(Precision, FailuresAreReported) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--precision=0", "1"},
         "varnel-calc: --precision needs a whole number of digits from 1 to 1000, as in "
         "--precision=50\n"},
        {{"--precision=1001", "1"},
         "varnel-calc: --precision needs a whole number of digits from 1 to 1000, as in "
         "--precision=50\n"},
        {{"--precision=5x", "1"},
         "varnel-calc: --precision needs a whole number of digits from 1 to 1000, as in "
         "--precision=50\n"},
        {{"--precision=50", "fact(500)"},
         "varnel-calc: fact(500) reaches 10^1000, beyond the whole numbers kept exactly\n"},
        {{"--precision=50", "comb(10^900, 10^899)"},
         "varnel-calc: comb(1e+900, 1e+899) reaches 10^1000, beyond the whole numbers kept "
         "exactly\n"},
        {{"--precision=50", "perm(10^900, 2)"},
         "varnel-calc: perm(1e+900, 2) reaches 10^1000, beyond the whole numbers kept exactly\n"},
        {{"--precision=50", "fact(1.5)"},
         "varnel-calc: fact(1.5): the arguments must be whole numbers from 0 to 10^1000\n"},
        {{"--precision=50", "solve('x^2 + 1', 'x', 0, 2)"},
         "varnel-calc: solve: no sign change: the text is 1 at x = 0 and 5 at x = 2; give "
         "bounds where its signs differ\n"},
        {{"--precision=50", "integrate('1/x', 'x', -1, 1)"},
         "varnel-calc: integrate: no result: the text gave NaN or an infinity, or 1 "
         "evaluations were not enough\n"},
        {{"--precision=50", "minimize('x', 'x', 0, inf)"},
         "varnel-calc: minimize: the bounds must be finite\n"},
        {{"--precision=50", "1 +"},
         "varnel-calc: ERR242 - Premature end of expression[1] (at position 4)\n"},
        {{"--precision=30", "--digits=5", "1/3"},
         "varnel-calc: --precision does not go with --digits, --shortest or --base: it prints "
         "the digits that are right, in base 10\n"},
        {{"--shortest", "--precision=30", "1/3"},
         "varnel-calc: --precision does not go with --digits, --shortest or --base: it prints "
         "the digits that are right, in base 10\n"},
        {{"--precision=30", "--base=16", "255"},
         "varnel-calc: --precision does not go with --digits, --shortest or --base: it prints "
         "the digits that are right, in base 10\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome run = RunCalc(c.args);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(c.error, run.err);
        EXPECT_EQ(1, run.status);
    }
    // A pole: the root is found to the precision, and the text there is huge.
    const Outcome pole = RunCalc({"--precision=50", "solve('tan(x)', 'x', 1, 2)"});
    EXPECT_NE(std::string::npos,
              pole.err.find("solve: the text changes sign at x = 1.5707963267948966192 without a "
                            "root: it is "))
        << pole.err;
    EXPECT_NE(std::string::npos, pole.err.find("there (a pole or a step)")) << pole.err;
    EXPECT_EQ(1, pole.status);
    // The time limit stops calculus that would take minutes at 1000 digits.
    const auto start = std::chrono::steady_clock::now();
    const Outcome slow =
        RunCalc({"--timeout=0.5", "--precision=1000", "integrate('exp(-x^2)', 'x', 0, 1)"});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ("varnel-calc: time limit of 0.5 s exceeded\n", slow.err);
    EXPECT_EQ(1, slow.status);
    EXPECT_LT(seconds, 10.0);
}

// A precision line where --digits or --base says how doubles print fails, and the lines
// after it go on as doubles; --base=10 is how a precision prints anyway.
TEST(Precision, PrintOptionsRefuseAPrecisionLine) {
    const Outcome run = RunLines({"--digits=5", "-"}, "precision 30\n1/3\n");
    EXPECT_EQ("0.33333\n", run.out);
    EXPECT_EQ("varnel-calc: line 1: precision does not go with --digits, --shortest or --base: "
              "it prints the digits that are right, in base 10\n",
              run.err);
    EXPECT_EQ(1, run.status);
    const Outcome hex = RunLines({"--base=16", "-"}, "precision 30\n255\n");
    EXPECT_EQ("0xff\n", hex.out);
    EXPECT_EQ(1, hex.status);
    const Outcome ten = RunCalc({"--base=10", "--precision=30", "1/3"});
    EXPECT_EQ("0.333333333333333333333333333333", ten.out);
    EXPECT_EQ(0, ten.status);
}

// Where a derivative does not exist (a kink or a jump of the text, or a kink of a lower
// derivative), the line fails as it does on doubles, with the same line on standard error,
// and defines nothing.
TEST(Precision, DerivativeAtAKinkFailsAsOnDoubles) {
    const char* const cases[] = {
        "derivative('abs(x)', 'x', 0)",    "derivative('abs(x - 0.5)', 'x', 0.5)",
        "derivative('max(x, 0)', 'x', 0)", "derivative('x*abs(x)', 'x', 0, 2)",
        "derivative('floor(x)', 'x', 1)",  "derivative('sgn(x)', 'x', 0)",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const std::string lines = std::string("a := ") + text + "\na\n";
        const Outcome doubles = RunLines({"-"}, lines);
        const Outcome precise = RunLines({"--precision=40", "-"}, lines);
        EXPECT_NE(std::string::npos, doubles.err.find("does not exist at x = ")) << doubles.err;
        EXPECT_EQ(doubles.err, precise.err);
        EXPECT_EQ("", precise.out);
        EXPECT_EQ(1, precise.status);
    }
}

// The whole number's digits plus one.
std::string PlusOne(std::string digits) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9')
        digits[--i] = '0';
    if (i == 0)
        digits.insert(digits.begin(), '1');
    else
        ++digits[i - 1];
    return digits;
}

// The digits of a decimal value in fixed notation (sign, then digits with one point or
// none) scaled to `places` digits after the point, as a whole number's digits; the digits
// beyond `places` are rounded half up.
std::string Scaled(const std::string& text, std::size_t places) {
    std::string digits = text[0] == '-' ? text.substr(1) : text;
    const std::size_t point = digits.find('.');
    std::size_t after = 0;
    if (point != std::string::npos) {
        after = digits.size() - point - 1;
        digits.erase(point, 1);
    }
    bool up = false;
    if (after > places) {
        up = digits[digits.size() - (after - places)] >= '5';
        digits.resize(digits.size() - (after - places));
    } else {
        digits.append(places - after, '0');
    }
    if (up)
        digits = PlusOne(digits);
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

// Calculus values print only the digits their error estimate supports, never more than the
// precision: each printed value is the true value (bc -l at a scale of 80, or the closed
// form) to the last digit printed, within one unit of it, with no more significant digits
// than the precision and at least `fewest`. A value smaller than its error is 0.
TEST(Precision, CalculusPrintsTheDigitsThatAreRight) {
    const std::string third = "0." + std::string(80, '3');
    const struct {
        int digits;
        const char* text;
        std::string exact;
        std::size_t fewest;
    } cases[] = {
        {30, "minimize('x*log(x)', 'x', 0, 1)",
         "0.36787944117144232159552377016146086744581113103177", 28},
        {50, "minimize('(x - 1/3)^4', 'x', 0, 1)", third, 20},
        {50, "minimize('abs(x - 1/3)', 'x', 0, 1)", third, 20},
        {40, "minimize('(x - 1/3)^4', 'x', 0, 1) * 3", "1", 1},
        {30, "integrate('sqrt(x)', 'x', 0, 1)", "0." + std::string(80, '6'), 28},
        {60, "derivative('exp(x)', 'x', 1)",
         "2.71828182845904523536028747135266249775724709369995957496696762772407663035", 55},
        {20, "solve('x^3 - 2', 'x', 1, 2)", "1.2599210498948731647672106072782283505702514647015",
         18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.digits) + " digits: " + c.text);
        const Outcome run = RunCalc({"--precision=" + std::to_string(c.digits), c.text});
        EXPECT_EQ("", run.err);
        ASSERT_EQ(0, run.status);
        ASSERT_EQ(std::string::npos, run.out.find_first_of("eE")) << run.out;
        const std::size_t point = run.out.find('.');
        const std::size_t places = point == std::string::npos ? 0 : run.out.size() - point - 1;
        const std::string printed = Scaled(run.out, places);
        const std::string exact = Scaled(c.exact, places);
        EXPECT_TRUE(printed == exact || PlusOne(printed) == exact || PlusOne(exact) == printed)
            << run.out << " against " << c.exact;
        EXPECT_LE(printed.size(), static_cast<std::size_t>(c.digits)) << run.out;
        EXPECT_GE(printed.size(), c.fewest) << run.out;
    }
    // Values whose size is below their error: odd integrands over a symmetric interval, and
    // a flat minimum's place (found to about half the digits) at 0.
    for (const char* text : {"integrate('sin(x)', 'x', -1, 1)", "integrate('x^3', 'x', -2, 2)",
                             "minimize('x^4', 'x', -1, 2)"}) {
        SCOPED_TRACE(text);
        const Outcome run = RunCalc({"--precision=50", text});
        EXPECT_EQ("0", run.out);
        EXPECT_EQ(0, run.status);
    }
}

// A line's precision reaches the calculus too: a derivative, an integral and a root at 20
// and at 60 digits print 20 and 60 digits that are right (bc as above).
TEST(Precision, CalculusFollowsTheSessionsPrecision) {
    const Outcome run = RunLines({"-"}, "precision 20\n"
                                        "derivative('exp(x)', 'x', 1)\n"
                                        "precision 60\n"
                                        "derivative('exp(x)', 'x', 1)\n"
                                        "integrate('4/(1+x^2)', 'x', 0, 1)\n"
                                        "solve('x^2 - 2', 'x', 1, 2)\n");
    EXPECT_EQ("2.7182818284590452354\n"
              "2.71828182845904523536028747135266249775724709369995957496697\n"
              "3.14159265358979323846264338327950288419716939937510582097494\n"
              "1.41421356237309504880168872420969807856967187537694807317668\n",
              run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.status);
}

// The unit of angles, numbers in other bases, help and plot under --precision: degrees
// reduce the angle exactly before converting it (sin(10^30) in degrees is sin(280), where a
// double's 10^30 is another angle), literals are exact at any size, help is the summary of
// doubles, and a plot samples the text on the precise engine.
TEST(Precision, DegreesLiteralsHelpAndPlot) {
    const struct {
        std::vector<std::string> args;
        const char* printed;
    } cases[] = {
        {{"--degrees", "--precision=40", "sin(30) + cos(60)"}, "1"},
        {{"--degrees", "--precision=40", "cos(90)"}, "0"},
        {{"--degrees", "--precision=40", "sin(-180)"}, "0"},
        {{"--degrees", "--precision=40", "tan(45)"}, "1"},
        {{"--degrees", "--precision=40", "tan(90)"}, "inf"},
        {{"--degrees", "--precision=40", "tan(270)"}, "-inf"},
        {{"--degrees", "--precision=40", "cot(180)"}, "inf"},
        {{"--degrees", "--precision=40", "asin(0.5)"}, "30"},
        {{"--degrees", "--precision=40", "acos(-1)"}, "180"},
        {{"--degrees", "--precision=40", "atan2(1, -1)"}, "135"},
        // bc -l: s(20*4*a(1)/180) at scale 80, rounded to 40 digits.
        {{"--degrees", "--precision=40", "sin(20)"}, "0.3420201433256687330440996146822595807631"},
        // 10^30 = 280 (mod 360); bc -l: -c(10*4*a(1)/180).
        {{"--degrees", "--precision=40", "sin(10^30)"},
         "-0.9848077530122080593667430245895230136706"},
        {{"--degrees", "--precision=40", "sin(30*deg)"}, "0.5"},
        // Calculus texts in degrees too: the integral of sin over 0 to 90 degrees is 180/pi
        // (bc -l: 180/(4*a(1)) at scale 80, rounded to 40 digits).
        {{"--degrees", "--precision=40", "solve('sin(x) - 0.5', 'x', 0, 60)"}, "30"},
        {{"--degrees", "--precision=40", "integrate('sin(x)', 'x', 0, 90)"},
         "57.29577951308232087679815481410517033241"},
        {{"--precision=40", "sin(30*deg)"}, "0.5"},
        {{"--precision=40", "deg"}, "0.01745329251994329576923690768488612713443"},
        {{"--precision=30", "0x1F + 0b101 + 0o17"}, "51"},
        {{"--precision=40", "0xFFFFFFFFFFFFFFFFFFFF"}, "1208925819614629174706175"},
        {{"--precision=40", "0b1" + std::string(100, '0')}, "1267650600228229401496703205376"},
        {{"--precision=40", "-0o777"}, "-511"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome run = RunCalc(c.args);
        EXPECT_EQ(c.printed, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
    }
    // A function keeps the unit it was defined in, on the precise calculator and on doubles
    // after a switch of precision; help prints as it does on doubles.
    const Outcome session =
        RunLines({"--precision=20", "-"}, "degrees\nsin(30)\nf(x) := cos(x)\nradians\n"
                                          "f(60)\nsin(pi/6)\nprecision off\nf(60)\n"
                                          "precision 30\nf(60)\nhelp deg\n");
    const Outcome help = RunLines({"-"}, "help deg\n");
    EXPECT_EQ("0.5\n0.5\n0.5\n0.5\n0.5\n" + help.out, session.out);
    EXPECT_NE("", help.out);
    EXPECT_EQ("", session.err);
    EXPECT_EQ(0, session.status);
    // A plot of a smooth text draws the cells doubles draw; plot elsewhere fails as there.
    const std::string plot = "plot('sin(x) + x/3', 'x', -2, 7)\n";
    const Outcome precise = RunLines({"--precision=30", "-"}, plot);
    const Outcome doubles = RunLines({"-"}, plot);
    EXPECT_NE(std::string::npos, precise.out.find("\u2524")) << precise.out; // the axis
    EXPECT_EQ(doubles.out, precise.out);
    EXPECT_GT(precise.out.size(), 200u);
    EXPECT_EQ(0, precise.status);
    const Outcome nested = RunLines({"--precision=30", "-"}, "1 + plot('x', 'x', 0, 1)\n");
    EXPECT_EQ(RunLines({"-"}, "1 + plot('x', 'x', 0, 1)\n").err, nested.err);
    EXPECT_EQ(1, nested.status);
}

} // namespace
