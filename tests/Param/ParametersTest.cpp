// Attributes and the registration of parameter sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <functional>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "Param/Attribute.hpp"
#include "Param/Parameters.hpp"
#include "Param/TypeAttribute.hpp"
#include "Util/Utils.hpp"
#include "support/TestParameters.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::EmptyParameters;
using QarnoTest::outcomeOf;
using QarnoTest::ProcessStateGuard;
using QarnoTest::TestParameters;

namespace
{

// Builds a TypeAttribute with its three flags false and returns it as the base type, so display is
// reached through Attribute.
template <typename T>
std::shared_ptr<Attribute> makeAttribute(const std::string& name, const T& value,
                                         const std::string& shortInfo = "")
{
    return std::make_shared<TypeAttribute<T>>(name, value, false, false, false, shortInfo);
}

// Writes the attribute into a string stream; withShortInfo asks for the short info in parentheses.
std::string displayed(const Attribute& attribute, bool withShortInfo)
{
    std::ostringstream out;
    attribute.display(out, withShortInfo);
    return out.str();
}

// typeid names are implementation-defined, so expected messages are built from the same typeid
// calls and match on any compiler.
template <typename T> std::string typeName()
{
    return typeid(T).name();
}

// The AttributeDefinition fields, in order: name, type word, default text, short info, help,
// keywords (empty), then the algo, restart and unique flags as text. The fixed non-empty short
// info and help let checkInfo pass.
AttributeDefinition definition(const std::string& name, const std::string& type,
                               const std::string& defaultValue, const std::string& algo = "false",
                               const std::string& restart = "false",
                               const std::string& unique = "false")
{
    return {name, type, defaultValue, "short info", "help", "", algo, restart, unique};
}

// Groups the digits by three, as some user locales do.
struct GroupingPunct : std::numpunct<char>
{
    // With this facet a stream using the locale would print 1234567 as "1,234,567".
    char do_thousands_sep() const override { return ','; }
    // "\3" groups every three digits from the right.
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

// ---------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------

TEST(Attribute, DisplayWritesEveryValueType)
{
    ProcessStateGuard guard;
    // Named outside the table so the expected text can show two groups: "( 0 1 )" and "( 2 )".
    ListOfVariableGroup groups{{0, 1}, {2}};
    const struct
    {
        std::shared_ptr<Attribute> attribute;
        std::string withoutInfo;
    } cases[] = {
        {makeAttribute<int>("SEED", INT_MAX), "SEED 2147483647"},
        {makeAttribute<int>("SEED", -1), "SEED -1"},
        {makeAttribute<size_t>("MAX_BB_EVAL", SIZE_MAX), "MAX_BB_EVAL 18446744073709551615"},
        {makeAttribute<bool>("DISPLAY_ALL_EVAL", true), "DISPLAY_ALL_EVAL 1"},
        {makeAttribute<Double>("NM_GAMMA", Double(2.5)), "NM_GAMMA 2.5"},
        {makeAttribute<Double>("H_MAX_0", Double()), "H_MAX_0 NaN"},
        {makeAttribute<Double>("H_MAX_0", Double(DBL_MAX)), "H_MAX_0 inf"},
        {makeAttribute<std::string>("BB_EXE", ""), "BB_EXE "},
        {makeAttribute<std::string>("BB_EXE", "bb.exe"), "BB_EXE bb.exe"},
        {makeAttribute<ArrayOfDouble>("LOWER_BOUND", QarnoTest::makeArray({1, 2.5})),
         "LOWER_BOUND 1 2.5"},
        {makeAttribute<Point>("FIXED_VARIABLE", Point(QarnoTest::makeArray({1, 2}))),
         "FIXED_VARIABLE ( 1 2 )"},
        {makeAttribute<ArrayOfPoint>("X0", ArrayOfPoint()), "X0 "},
        {makeAttribute<ArrayOfPoint>("X0", ArrayOfPoint{Point(QarnoTest::makeArray({1, 2})),
                                                        Point(QarnoTest::makeArray({3, 4}))}),
         "X0 ( 1 2 ) ( 3 4 )"},
        {makeAttribute<ArrayOfString>("DISPLAY_STATS", ArrayOfString("BBE OBJ", " ")),
         "DISPLAY_STATS BBE OBJ"},
        {makeAttribute<ArrayOfString>("DISABLE", ArrayOfString()), "DISABLE  - "},
        {makeAttribute<BBInputTypeList>("BB_INPUT_TYPE", BBInputTypeList()), "BB_INPUT_TYPE "},
        {makeAttribute<BBInputTypeList>(
             "BB_INPUT_TYPE",
             BBInputTypeList{BBInputType::INTEGER, BBInputType::BINARY, BBInputType::CONTINUOUS}),
         "BB_INPUT_TYPE I B R"},
        {makeAttribute<BBInputTypeList>("BB_INPUT_TYPE",
                                        BBInputTypeList{BBInputType::ALL_CONTINUOUS}),
         "BB_INPUT_TYPE R"},
        {makeAttribute<BBInputTypeList>("BB_INPUT_TYPE", BBInputTypeList{BBInputType::ALL_INTEGER}),
         "BB_INPUT_TYPE R"},
        {makeAttribute<BBInputTypeList>("BB_INPUT_TYPE", BBInputTypeList{BBInputType::ALL_BINARY}),
         "BB_INPUT_TYPE R"},
        {makeAttribute<BBOutputTypeList>("BB_OUTPUT_TYPE", BBOutputTypeList()), "BB_OUTPUT_TYPE "},
        {makeAttribute<BBOutputTypeList>("BB_OUTPUT_TYPE",
                                         BBOutputTypeList{BBOutputType::OBJ, BBOutputType::EB,
                                                          BBOutputType::PB, BBOutputType::CNT_EVAL,
                                                          BBOutputType::BBO_UNDEFINED}),
         "BB_OUTPUT_TYPE OBJ EB PB CNT_EVAL BBO_UNDEFINED"},
        {makeAttribute<LHSearchType>("LH_SEARCH", LHSearchType()), "LH_SEARCH 0 0"},
        {makeAttribute<LHSearchType>("LH_SEARCH", LHSearchType("10 5")), "LH_SEARCH 10 5"},
        {makeAttribute<DirectionType>("DIRECTION_TYPE", DirectionType::ORTHO_2N),
         "DIRECTION_TYPE ORTHO 2N"},
        {makeAttribute<EvalType>("TEST_EVAL_TYPE", EvalType::SGTE), "TEST_EVAL_TYPE SGTE"},
        {makeAttribute<TeskoraModelFeasibilityType>("TESKORA_MODEL_FEASIBILITY",
                                                    TeskoraModelFeasibilityType::M),
         "TESKORA_MODEL_FEASIBILITY M"},
        {makeAttribute<TeskoraModelFeasibilityType>("TESKORA_MODEL_FEASIBILITY",
                                                    static_cast<TeskoraModelFeasibilityType>(4)),
         "TESKORA_MODEL_FEASIBILITY UNDEFINED"},
        {makeAttribute<TeskoraModelFormulationType>("TESKORA_MODEL_FORMULATION",
                                                    static_cast<TeskoraModelFormulationType>(3)),
         "TESKORA_MODEL_FORMULATION EFI"},
        {makeAttribute<TeskoraModelFormulationType>("TESKORA_MODEL_FORMULATION",
                                                    static_cast<TeskoraModelFormulationType>(10)),
         "TESKORA_MODEL_FORMULATION UNDEFINED"},
        {makeAttribute<ListOfVariableGroup>("VARIABLE_GROUP", ListOfVariableGroup()),
         "VARIABLE_GROUP "},
        {makeAttribute<ListOfVariableGroup>("VARIABLE_GROUP", groups),
         "VARIABLE_GROUP  ( 0 1 )   ( 2 ) "},
    };
    // Each case checks one value type: Double shows "NaN" when undefined and "inf" for DBL_MAX,
    // Point values are in parentheses, an empty ArrayOfString shows " - ", and enum values outside
    // the named ones show UNDEFINED.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.withoutInfo);
        // The short info of every case is empty, so both flag values must give the same text.
        EXPECT_EQ(c.withoutInfo, displayed(*c.attribute, false));
        // No short info: nothing more with the flag either.
        EXPECT_EQ(c.withoutInfo, displayed(*c.attribute, true));
    }
}

TEST(Attribute, DisplayAddsShortInfoInParentheses)
{
    // The format is name, space, value, then " (" plus the short info exactly as given, spaces
    // kept, and ")"; the empty value leaves two spaces before the parenthesis.
    TypeAttribute<std::string> exe("BB_EXE", "", false, false, true, " Blackbox executable ");
    EXPECT_EQ("BB_EXE ", displayed(exe, false));
    EXPECT_EQ("BB_EXE  ( Blackbox executable )", displayed(exe, true));

    TypeAttribute<size_t> budget("MAX_BB_EVAL", SIZE_MAX, false, true, true, "budget");
    EXPECT_EQ("MAX_BB_EVAL 18446744073709551615 (budget)", displayed(budget, true));
}

TEST(Attribute, DisplayOfNumbersIgnoresTheStreamLocale)
{
    std::ostringstream out;
    // The locale takes ownership of the new facet and numbers written with it would be grouped;
    // the expected text has no separators, so display does not use the stream's grouping.
    out.imbue(std::locale(std::locale::classic(), new GroupingPunct));
    TypeAttribute<size_t>("MAX_BB_EVAL", 1234567, false, false, false, "").display(out, false);
    out << "|";
    TypeAttribute<int>("SEED", -1234567, false, false, false, "").display(out, false);
    out << "|";
    TypeAttribute<LHSearchType>("LH_SEARCH", LHSearchType("1000 2000"), false, false, false, "")
        .display(out, false);
    EXPECT_EQ("MAX_BB_EVAL 1234567|SEED -1234567|LH_SEARCH 1000 2000", out.str());
}

TEST(Attribute, BaseDisplayWritesNameAndShortInfoOnly)
{
    // Derives straight from Attribute and overrides only resetToDefaultValue. The constructor
    // takes name, algo flag, restart flag, unique flag, short info, help and keywords, as the
    // checks below confirm.
    struct Plain : Attribute
    {
        Plain() : Attribute("PLAIN", true, false, true, "info", "help", "words") {}
        void resetToDefaultValue() override {}
    } plain;
    // Base display writes the name and a space; with the flag it adds " (info)".
    EXPECT_EQ("PLAIN  (info)", displayed(plain, true));
    EXPECT_EQ("PLAIN ", displayed(plain, false));
    EXPECT_EQ("info", plain.getShortInfo());
    EXPECT_EQ("help", plain.getHelpInfo());
    EXPECT_EQ("words", plain.getKeywords());
    EXPECT_TRUE(plain.isForAlgoCompatibilityCheck());
    EXPECT_FALSE(plain.isRestartAttribute());
    EXPECT_TRUE(plain.getParamFromUniqueEntry());
}

TEST(Attribute, ResetRestoresTheRegistrationValue)
{
    // The value given at construction is the default that isDefaultValue compares against and
    // resetToDefaultValue restores.
    TypeAttribute<ArrayOfPoint> x0("X0", ArrayOfPoint{Point(QarnoTest::makeArray({1, 2}))}, false,
                                   false, false, "start");
    EXPECT_TRUE(x0.isDefaultValue());
    x0.setValue(
        ArrayOfPoint{Point(QarnoTest::makeArray({0, 0})), Point(QarnoTest::makeArray({5, 5}))});
    EXPECT_FALSE(x0.isDefaultValue());
    x0.resetToDefaultValue();
    EXPECT_TRUE(x0.isDefaultValue());
    ASSERT_EQ(1u, x0.getValue().size());
    EXPECT_EQ(QarnoTest::makeArray({1, 2}), x0.getValue()[0]);
}

TEST(Attribute, TwoAttributesBuiltAlikeAreIndependent)
{
    // a and b are built from equal arguments; setting a must not change b's value.
    TypeAttribute<ArrayOfString> a("DISABLE", ArrayOfString("A", " "), false, false, false, "x");
    TypeAttribute<ArrayOfString> b("DISABLE", ArrayOfString("A", " "), false, false, false, "x");
    a.setValue(ArrayOfString("B C", " "));
    EXPECT_EQ(ArrayOfString("A", " "), b.getValue());
    EXPECT_EQ(2u, a.getValue().size());
}

TEST(Attribute, UndefinedDoubleEqualsOnlyAnUndefinedDefault)
{
    // An undefined Double default equals only an undefined value; setting 1.5 makes the attribute
    // non-default.
    TypeAttribute<Double> undefinedDefault("D", Double(), false, false, false, "x");
    EXPECT_TRUE(undefinedDefault.isDefaultValue());
    undefinedDefault.setValue(Double(1.5));
    EXPECT_FALSE(undefinedDefault.isDefaultValue());

    // A defined default is not equal to an undefined value, while 0.5 plus a tenth of Double's
    // epsilon still compares equal to 0.5.
    TypeAttribute<Double> definedDefault("D", Double(0.5), false, false, false, "x");
    definedDefault.setValue(Double());
    EXPECT_FALSE(definedDefault.isDefaultValue());
    definedDefault.setValue(Double(0.5 + Double::getEpsilon() / 10));
    EXPECT_TRUE(definedDefault.isDefaultValue());
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

TEST(ParametersRegistration, NewSetIsEmptyUnknownAndToBeChecked)
{
    // A new set has no attributes, reports "Empty" as its type name and "" as its set-attribute
    // text, and is marked to be checked.
    EmptyParameters params;
    EXPECT_TRUE(params.toBeChecked());
    EXPECT_TRUE(params.getAttributes().empty());
    EXPECT_EQ("Empty", params.getTypeName());
    EXPECT_EQ("", params.getSetAttributeAsString());
}

TEST(ParametersRegistration, KeywordIsUpperCasedAndFoundInAnyCase)
{
    EmptyParameters params;
    // The lower-case name is upper-cased at registration; lookups and isRegisteredAttribute then
    // match it in any case, and getSpValue reads the default 3.
    params.registerAttributes({definition("test_reg_lower", "int", "3")});
    for (const std::string name : {"TEST_REG_LOWER", "test_reg_lower", "Test_Reg_Lower"})
    {
        SCOPED_TRACE(name);
        ASSERT_NE(nullptr, params.getAttribute(name));
        EXPECT_EQ("TEST_REG_LOWER", params.getAttribute(name)->getName());
        EXPECT_TRUE(params.isRegisteredAttribute(name));
    }
    EXPECT_EQ(nullptr, params.getAttribute("TEST_REG_UNKNOWN"));
    EXPECT_FALSE(params.isRegisteredAttribute("TEST_REG_UNKNOWN"));
    EXPECT_EQ(3, params.getSpValue<int>("TEST_REG_LOWER", false, false));
}

TEST(ParametersRegistration, DefaultTextsAreReadByType)
{
    // Default texts are read by the type word: INF, inf or +INF give the largest size_t, and +inf
    // gives the largest int. "-" gives an undefined Double, while a string keeps "-" literally.
    // "-" or "N/A" leave arrays, points and groups empty. "yes" gives true, and type words are
    // accepted with or without the "QARNO::" prefix where shown.
    ProcessStateGuard guard;
    const struct
    {
        AttributeDefinition def;
        std::string display;
    } cases[] = {
        {definition("test_def_size_inf", "size_t", "INF"),
         "TEST_DEF_SIZE_INF 18446744073709551615"},
        {definition("test_def_size_inf_lc", "size_t", "inf"),
         "TEST_DEF_SIZE_INF_LC 18446744073709551615"},
        {definition("test_def_size_plus_inf", "size_t", "+INF"),
         "TEST_DEF_SIZE_PLUS_INF 18446744073709551615"},
        {definition("test_def_size", "size_t", "12"), "TEST_DEF_SIZE 12"},
        {definition("test_def_int_neg", "int", "-1"), "TEST_DEF_INT_NEG -1"},
        {definition("test_def_int_inf", "int", "+inf"), "TEST_DEF_INT_INF 2147483647"},
        {definition("test_def_double_undef", "Double", "-"), "TEST_DEF_DOUBLE_UNDEF NaN"},
        {definition("test_def_double_inf", "QARNO::Double", "QARNO::INF"),
         "TEST_DEF_DOUBLE_INF inf"},
        {definition("test_def_double", "Double", "1e-13"), "TEST_DEF_DOUBLE 1e-13"},
        {definition("test_def_bool", "bool", "yes"), "TEST_DEF_BOOL 1"},
        {definition("test_def_string_dash", "string", "-"), "TEST_DEF_STRING_DASH -"},
        {definition("test_def_string_empty", "std::string", ""), "TEST_DEF_STRING_EMPTY "},
        {definition("test_def_aod", "ArrayOfDouble", "N/A"), "TEST_DEF_AOD "},
        {definition("test_def_aod_q", "QARNO::ArrayOfDouble", "-"), "TEST_DEF_AOD_Q "},
        {definition("test_def_point", "QARNO::Point", "N/A"), "TEST_DEF_POINT (  )"},
        {definition("test_def_aop", "ArrayOfPoint", "-"), "TEST_DEF_AOP "},
        {definition("test_def_lh_dash", "QARNO::LHSearchType", "-"), "TEST_DEF_LH_DASH 0 0"},
        {definition("test_def_lh", "LHSearchType", "10 5"), "TEST_DEF_LH 10 5"},
        {definition("test_def_words", "ArrayOfString", "BBE OBJ"), "TEST_DEF_WORDS BBE OBJ"},
        {definition("test_def_no_words", "QARNO::ArrayOfString", ""), "TEST_DEF_NO_WORDS  - "},
        {definition("test_def_bbit", "BBInputTypeList", "( R I B )"), "TEST_DEF_BBIT R I B"},
        {definition("test_def_bbot", "QARNO::BBOutputTypeList", "OBJ PB EB"),
         "TEST_DEF_BBOT OBJ PB EB"},
        {definition("test_def_feas", "TeskoraModelFeasibilityType", "H"), "TEST_DEF_FEAS H"},
        {definition("test_def_form", "QARNO::TeskoraModelFormulationType", "EFI"),
         "TEST_DEF_FORM EFI"},
        {definition("test_def_eval", "EvalType", "SGTE"), "TEST_DEF_EVAL SGTE"},
        {definition("test_def_dir", "QARNO::DirectionType", "ORTHO 2N"), "TEST_DEF_DIR ORTHO 2N"},
        {definition("test_def_groups", "ListOfVariableGroup", "N/A"), "TEST_DEF_GROUPS "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.def._name);
        // A new set for each case, so one case's keyword cannot collide with another's.
        EmptyParameters params;
        params.registerAttributes({c.def});
        const auto attribute = params.getAttribute(c.def._name);
        ASSERT_NE(nullptr, attribute);
        EXPECT_EQ(c.display, displayed(*attribute, false));
    }

    EmptyParameters params;
    // "-" gives a disabled LHSearchType, and "BBE OBJ" is split on spaces into two words.
    params.registerAttributes({definition("test_def_lh_off", "LHSearchType", "-"),
                               definition("test_def_words2", "ArrayOfString", "BBE OBJ")});
    EXPECT_FALSE(params.getSpValue<LHSearchType>("TEST_DEF_LH_OFF", false, false).isEnabled());
    const ArrayOfString& words = params.getSpValue<ArrayOfString>("TEST_DEF_WORDS2", false, false);
    ASSERT_EQ(2u, words.size());
    EXPECT_EQ("BBE", words[0]);
    EXPECT_EQ("OBJ", words[1]);
}

TEST(ParametersRegistration, FlagsAndTextsComeFromTheDefinition)
{
    const struct
    {
        const char* name;
        const char* algo;
        const char* restart;
        const char* unique;
        bool expectAlgo;
        bool expectRestart;
        bool expectUnique;
    } cases[] = {
        {"TEST_FLAGS_A", "true", "false", "TRUE", true, false, true},
        {"TEST_FLAGS_B", "YES", "1", "no", true, true, false},
        {"TEST_FLAGS_C", "yes", "N", "0", true, false, false},
        {"TEST_FLAGS_D", "FALSE", "Y", "1", false, true, true},
    };
    // One set serves all cases; the names differ, so the registrations do not collide.
    EmptyParameters params;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Flag texts are read case-insensitively: true, yes, 1 and Y give true; false, no, 0 and N
        // give false.
        params.registerAttributes(
            {{c.name, "int", "0", "short", "help", "words", c.algo, c.restart, c.unique}});
        const auto attribute = params.getAttribute(c.name);
        ASSERT_NE(nullptr, attribute);
        EXPECT_EQ(c.expectAlgo, attribute->isForAlgoCompatibilityCheck());
        EXPECT_EQ(c.expectRestart, attribute->isRestartAttribute());
        EXPECT_EQ(c.expectUnique, attribute->getParamFromUniqueEntry());
        EXPECT_EQ("short", attribute->getShortInfo());
        EXPECT_EQ("help", attribute->getHelpInfo());
        EXPECT_EQ("words", attribute->getKeywords());
    }
}

TEST(ParametersRegistration, FailuresNameTheDefinition)
{
    // Runs the library's own parser on the same text, so the expected outcome is exactly what that
    // parser throws, without copying its message into the test.
    auto readerMessage = [](const std::function<void()>& op) { return outcomeOf(op); };
    const struct
    {
        AttributeDefinition def;
        std::string expected;
    } cases[] = {
        {definition("test_fail_size_neg", "size_t", "-1"), readerMessage(
                                                               []
                                                               {
                                                                   size_t v;
                                                                   atost("-1", v);
                                                               })},
        {definition("test_fail_size", "size_t", "abc"),
         "Exception: Invalid size_t attribute definition: test_fail_size. Infinity is set with "
         "INF or +INF."},
        {definition("test_fail_int", "int", "1.5"),
         "Exception: Invalid int attribute definition: test_fail_int. Infinity is set with INF "
         "or +INF or -INF."},
        {definition("test_fail_double", "Double", "abc"),
         "Exception: Invalid format for QARNO::Double attribute definition: test_fail_double. "
         "Infinity is set with QARNO::INF or INF."},
        {definition("test_fail_bool", "bool", "maybe"),
         readerMessage([] { stringToBool("maybe"); })},
        {definition("test_fail_point", "Point", ""),
         "Exception: Invalid attribute definition: test_fail_point. A Point must have an "
         "undefined default value \"-\" or \"N/A\" "},
        {definition("test_fail_aop", "QARNO::ArrayOfPoint", "( 1 2 )"),
         "Exception: Invalid attribute definition: test_fail_aop (( 1 2 )). A ArrayOfPoint must "
         "have an undefined default value \"-\" or \"N/A\" "},
        {definition("test_fail_aod", "ArrayOfDouble", "0"),
         "Exception: Invalid attribute definition: test_fail_aod (0). An ArrayOfDouble must have "
         "an undefined default value \"-\" or \"N/A\" "},
        {definition("test_fail_groups", "QARNO::ListOfVariableGroup", ""),
         "Exception: Invalid attribute definition: test_fail_groups (). A ListOfVariableGroup "
         "must have an undefined default value \"-\" or \"N/A\" "},
        {definition("test_fail_aod_na", "ArrayOfDouble", "n/a"),
         "Exception: Invalid attribute definition: test_fail_aod_na (n/a). An ArrayOfDouble must "
         "have an undefined default value \"-\" or \"N/A\" "},
        {definition("test_fail_lh", "LHSearchType", "10"),
         readerMessage([] { LHSearchType("10"); })},
        {definition("test_fail_dir", "DirectionType", "ORTHO N+1 NEG"),
         readerMessage([] { stringToDirectionType("ORTHO N+1 NEG"); })},
        {definition("test_fail_eval", "EvalType", "UNDEFINED"),
         readerMessage([] { stringToEvalType("UNDEFINED"); })},
        {definition("test_fail_bbot", "BBOutputTypeList", "OBJ XX"),
         readerMessage([] { stringToBBOutputTypeList("OBJ XX"); })},
        {definition("test_fail_lower_double", "double", "1"),
         "Exception: Unknown attribute type definition: test_fail_lower_double type: double"},
        {definition("test_fail_prefixed_int", "QARNO::int", "1"),
         "Exception: Unknown attribute type definition: test_fail_prefixed_int type: QARNO::int"},
        // The flags are read before the type word is looked at.
        {definition("test_fail_flag", "double", "1", "true", "maybe"),
         readerMessage([] { stringToBool("maybe"); })},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.def._name);
        // "ok" is what outcomeOf reports when nothing is thrown; a case whose parser accepts the
        // text would otherwise pass without testing a failure.
        ASSERT_NE("ok", c.expected);
        EmptyParameters params;
        EXPECT_EQ(c.expected, outcomeOf([&] { params.registerAttributes({c.def}); }));
        // After a failure the keyword is in neither the set nor the process-wide type registry.
        EXPECT_FALSE(params.isRegisteredAttribute(c.def._name));
        EXPECT_EQ(nullptr, Parameters::findTypeOfAttribute(c.def._name));
    }
}

TEST(ParametersRegistration, StopsAtTheFirstFailingDefinition)
{
    EmptyParameters params;
    const std::string outcome = outcomeOf(
        [&]
        {
            // Definitions are registered one by one: the first one stays, the unknown type throws,
            // and the third is never reached.
            params.registerAttributes({definition("TEST_STOP_FIRST", "int", "1"),
                                       definition("TEST_STOP_BAD", "nothing", "1"),
                                       definition("TEST_STOP_LAST", "int", "1")});
        });
    EXPECT_EQ("Exception: Unknown attribute type definition: TEST_STOP_BAD type: nothing", outcome);
    EXPECT_TRUE(params.isRegisteredAttribute("TEST_STOP_FIRST"));
    EXPECT_FALSE(params.isRegisteredAttribute("TEST_STOP_BAD"));
    EXPECT_FALSE(params.isRegisteredAttribute("TEST_STOP_LAST"));
}

TEST(ParametersRegistration, SameKeywordTwiceInOneSetFails)
{
    EmptyParameters params;
    params.registerAttributes({definition("TEST_TWICE", "int", "1")});
    // The duplicate is detected case-insensitively, and the first registration keeps its value 1.
    EXPECT_EQ(
        "Exception: Attribute TEST_TWICE is already in set of attributes.",
        outcomeOf([&] { params.registerAttributes({definition("test_twice", "int", "2")}); }));
    EXPECT_EQ(1u, params.getAttributes().size());
    EXPECT_EQ(1, params.getSpValue<int>("TEST_TWICE", false, false));
}

TEST(ParametersRegistration, KeywordKeepsItsFirstTypeAcrossSets)
{
    EmptyParameters first;
    first.registerAttributes({definition("TEST_CONFLICT", "int", "1")});
    EmptyParameters second;
    // The type of a keyword is recorded process-wide, so a second set that gives TEST_CONFLICT
    // another type throws.
    EXPECT_EQ(
        "Exception: Trying to add attribute TEST_CONFLICT with type " + typeName<size_t>() +
            " which is different from registered type " + typeName<int>(),
        outcomeOf([&]
                  { second.registerAttributes({definition("TEST_CONFLICT", "size_t", "2")}); }));
    // The attribute stays in the second set, and the process keeps int.
    EXPECT_TRUE(second.isRegisteredAttribute("TEST_CONFLICT"));
    // The registry still holds int, the first type recorded.
    ASSERT_NE(nullptr, Parameters::findTypeOfAttribute("TEST_CONFLICT"));
    EXPECT_EQ(std::type_index(typeid(int)), *Parameters::findTypeOfAttribute("TEST_CONFLICT"));
    // Neither type reads it from the second set; nothing is misread.
    EXPECT_EQ("Exception: In getAttributeValue<T> the attribute TEST_CONFLICT is not of type T = " +
                  typeName<int>(),
              outcomeOf([&] { second.getSpValue<int>("TEST_CONFLICT", false, false); }));
    EXPECT_EQ("Exception: In getAttributeValue<T> the attribute TEST_CONFLICT is not of type T = " +
                  typeName<size_t>(),
              outcomeOf([&] { second.getSpValue<size_t>("TEST_CONFLICT", false, false); }));
    EXPECT_EQ("Exception: setSpValueDefault<T> : the attribute TEST_CONFLICT is of type " +
                  typeName<int>() + " and not of type T = " + typeName<int>(),
              outcomeOf([&] { second.setSpValueDefault<int>("TEST_CONFLICT", 3); }));
}

// The reset forgets what no set holds: a keyword of an embedding program's
// own set does not fix its type for the sets of a later run.
TEST(ParametersRegistration, AKeywordNoSetHoldsLosesItsTypeAtTheReset)
{
    auto holder = std::make_unique<EmptyParameters>();
    holder->registerAttributes({definition("TEST_HELD_ONCE", "int", "1")});
    // While a set still holds the keyword, forgetting leaves its type in place.
    Parameters::forgetUnheldTypes();
    ASSERT_NE(nullptr, Parameters::findTypeOfAttribute("TEST_HELD_ONCE"));
    EXPECT_EQ(std::type_index(typeid(int)), *Parameters::findTypeOfAttribute("TEST_HELD_ONCE"));

    holder.reset();
    // Destroying the set alone does not clear the type; only the next forgetUnheldTypes does.
    ASSERT_NE(nullptr, Parameters::findTypeOfAttribute("TEST_HELD_ONCE"));
    Parameters::forgetUnheldTypes();
    EXPECT_EQ(nullptr, Parameters::findTypeOfAttribute("TEST_HELD_ONCE"));

    EmptyParameters later;
    // With the type forgotten, a later set may register the same keyword as size_t.
    EXPECT_EQ("ok", outcomeOf(
                        [&] {
                            later.registerAttributes({definition("TEST_HELD_ONCE", "size_t", "2")});
                        }));
    EXPECT_EQ(2u, later.getSpValue<size_t>("TEST_HELD_ONCE", false, false));
}

// Sets of keywords of their own are made and destroyed in some threads, the
// types of the keywords they held forgotten each time, while other threads
// look the types up by name: the registry changes and answers under its
// lock, and an answer points to no entry of the registry, which forgetting
// its keyword frees. (Looked up without the lock, or answered with its
// entry, the registry is read as another thread frees it: the sanitizer
// build stops on it.)
TEST(ParametersRegistration, TypesLookedUpWhileOtherThreadsMakeAndDropSetsStayGood)
{
    ProcessStateGuard guard;
    const std::type_index intType(typeid(int));

    // An answer outlives the keyword.
    const std::type_index* answer = nullptr;
    {
        EmptyParameters holder;
        holder.registerAttributes({definition("TEST_LOOKED_UP", "int", "1")});
        // The pointer is kept across the destruction of the set and the forgetting below, and must
        // still read int.
        answer = Parameters::findTypeOfAttribute("TEST_LOOKED_UP");
    }
    Parameters::forgetUnheldTypes();
    EXPECT_EQ(nullptr, Parameters::findTypeOfAttribute("TEST_LOOKED_UP"));
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ(intType, *answer);

    // 32 keywords; 2 maker threads each run 400 rounds of building a set with all of them,
    // destroying it and forgetting the unheld types, while 2 looker threads keep looking the
    // keywords up.
    constexpr int KEYWORDS = 32;
    constexpr int MAKERS = 2;
    constexpr int LOOKERS = 2;
    constexpr int ROUNDS = 400;
    std::vector<AttributeDefinition> definitions;
    for (int k = 0; k < KEYWORDS; ++k)
    {
        definitions.push_back(definition("TEST_RACE_" + std::to_string(k), "int", "1"));
    }
    // Lookers keep going until both makers have finished.
    std::atomic<int> makersLeft{MAKERS};
    std::atomic<size_t> wrongTypes{0};
    std::atomic<size_t> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < MAKERS; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int round = 0; round < ROUNDS; ++round)
                {
                    {
                        EmptyParameters set;
                        // Registering the same int keywords in both makers at once is allowed,
                        // because the type recorded for each is the same.
                        set.registerAttributes(definitions);
                    }
                    Parameters::forgetUnheldTypes();
                }
                --makersLeft;
            });
    }
    for (int t = 0; t < LOOKERS; ++t)
    {
        threads.emplace_back(
            [&]
            {
                // At least one look-up of each keyword, whatever the speed
                // of the makers.
                bool once = true;
                // once forces one full pass even if the makers finish before this thread starts.
                while (once || makersLeft.load() > 0)
                {
                    once = false;
                    for (const auto& def : definitions)
                    {
                        const std::type_index* type = Parameters::findTypeOfAttribute(def._name);
                        if (nullptr != type)
                        {
                            ++found;
                            // Whatever the timing, a type found must be int; found counts the hits
                            // for the failure message.
                            wrongTypes += (intType != *type) ? 1 : 0;
                        }
                    }
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(0u, wrongTypes.load()) << "of " << found.load() << " types found";
    // Every set is gone, and so are the types of its keywords.
    for (const auto& def : definitions)
    {
        // The last forgetUnheldTypes call, whichever maker made it, ran after every set was
        // destroyed, so no keyword keeps a type.
        EXPECT_EQ(nullptr, Parameters::findTypeOfAttribute(def._name)) << def._name;
    }
}

TEST(ParametersRegistration, RegisterAttributeTakesOneToThreeTexts)
{
    EmptyParameters params;
    // With one text only the short info is set, and help and keywords stay empty; the flags are
    // algo, restart, unique in that order.
    params.registerAttribute<Double>("test_one_text", Double(1e-13), true, true, false,
                                     " Precision ");
    // With three texts they fill short info, help and keywords in that order.
    params.registerAttribute<std::string>("TEST_THREE_TEXTS", std::string("4.0.0"), false, false,
                                          true, "version", "help text", "advanced");
    const auto one = params.getAttribute("TEST_ONE_TEXT");
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(" Precision ", one->getShortInfo());
    EXPECT_EQ("", one->getHelpInfo());
    EXPECT_EQ("", one->getKeywords());
    EXPECT_TRUE(one->isForAlgoCompatibilityCheck());
    const auto three = params.getAttribute("TEST_THREE_TEXTS");
    ASSERT_NE(nullptr, three);
    EXPECT_EQ("help text", three->getHelpInfo());
    EXPECT_EQ("advanced", three->getKeywords());
    EXPECT_TRUE(three->getParamFromUniqueEntry());
    // Both attributes have a short info, so checkInfo passes.
    EXPECT_NO_THROW(params.checkInfo());
}

TEST(ParametersRegistration, AttributesIterateInByteOrder)
{
    TestParameters params;
    std::vector<std::string> names;
    // Iteration follows the byte order of the names.
    for (const auto& attribute : params.getAttributes())
    {
        names.push_back(attribute->getName());
    }
    ASSERT_EQ(TestParameters::definitions().size(), names.size());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    const auto it = std::find(names.begin(), names.end(), "MAX_ITERATIONS");
    ASSERT_NE(names.end(), it);
    // 'S' sorts before '_' in byte order, so MAX_ITERATIONS comes right before
    // MAX_ITERATION_PER_MEGAITERATION.
    EXPECT_EQ("MAX_ITERATION_PER_MEGAITERATION", *(it + 1));
}

TEST(ParametersRegistration, GetAttributesSharesTheAttributeObjects)
{
    TestParameters params;
    // The returned container is a copy, but it holds the same attribute objects as the set.
    const auto copy = params.getAttributes();
    for (const auto& attribute : copy)
    {
        if (attribute->getName() == "SEED")
        {
            // The cast relies on SEED being an int attribute in TestParameters; the set then reads
            // the 42 written through the copy.
            static_cast<TypeAttribute<int>&>(*attribute).setValue(42);
        }
    }
    EXPECT_EQ(42, params.getSpValue<int>("SEED", false, false));
}

TEST(ParametersRegistration, CheckInfoNeedsShortInfoOrHelp)
{
    const struct
    {
        const char* shortInfo;
        const char* help;
        bool passes;
    } cases[] = {
        {"short", "", true},
        {"", "help", true},
        {"short", "help", true},
        {"", "", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.shortInfo) + "|" + c.help);
        EmptyParameters params;
        // Only the short info and help vary; keywords stay empty, and checkInfo fails only when
        // both texts are empty.
        params.registerAttributes(
            {{"TEST_INFO", "int", "1", c.shortInfo, c.help, "", "false", "false", "false"}});
        params.setAttributeValue<int>("TEST_INFO", 5);
        // The set value 5 is made before the check, so any reset or change by checkInfo would show
        // in the last expectation.
        EXPECT_EQ(c.passes ? "ok"
                           : "Exception: Check: empty info (Short info and/or Help info) for "
                             "attribute TEST_INFO!",
                  outcomeOf([&] { params.checkInfo(); }));
        // Nothing changes either way.
        EXPECT_TRUE(params.toBeChecked());
        EXPECT_EQ(5, params.getSpValue<int>("TEST_INFO", false, false));
    }
}

TEST(ParametersRegistration, CheckInfoSeesAttributesRegisteredAfterAPassedCheck)
{
    EmptyParameters params;
    params.registerAttributes(
        {{"TEST_INFO_OK", "int", "1", "short", "", "", "false", "false", "false"}});
    // A passed check does not stop later checks from looking at attributes registered afterwards.
    EXPECT_EQ("ok", outcomeOf([&] { params.checkInfo(); }));
    params.registerAttributes(
        {{"TEST_INFO_LATE", "int", "1", "", "", "", "false", "false", "false"}});
    EXPECT_EQ("Exception: Check: empty info (Short info and/or Help info) for attribute "
              "TEST_INFO_LATE!",
              outcomeOf([&] { params.checkInfo(); }));
}

TEST(ParametersRegistration, CheckInfoReportsTheFirstAttributeInNameOrder)
{
    EmptyParameters params;
    // Checked in name order: TEST_INFO_A passes, TEST_INFO_B is the first failure, and
    // TEST_INFO_Z, registered first, is never reached.
    params.registerAttributes(
        {{"TEST_INFO_Z", "int", "1", "", "", "", "false", "false", "false"},
         {"TEST_INFO_B", "int", "1", "", "", "", "false", "false", "false"},
         {"TEST_INFO_A", "int", "1", "short", "", "", "false", "false", "false"}});
    EXPECT_EQ("Exception: Check: empty info (Short info and/or Help info) for attribute "
              "TEST_INFO_B!",
              outcomeOf([&] { params.checkInfo(); }));
}

TEST(ParametersRegistration, SeveralSetsOfOneKindRegisterTheSameKeywords)
{
    // Twice in one process: keyword types recorded by the first set suit
    // the second.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        // A new TestParameters each round registers the same keywords with the same types already
        // in the registry, so registration succeeds both times.
        TestParameters params;
        EXPECT_EQ(TestParameters::definitions().size(), params.getAttributes().size());
        params.setAttributeValue<size_t>("MAX_BB_EVAL", 100);
        // checkAndComply keeps the value 100 set just before it.
        params.checkAndComply();
        EXPECT_EQ(100u, params.getAttributeValue<size_t>("MAX_BB_EVAL"));
    }
}
