// The keep rules an app ships (java/consumer-rules.pro) against the names the JNI code uses: the
// tables of jni/java_names.h and the JNICore entry points of the exported-name list. A rule that
// misses a member, or names it with another type, lets R8 rename or remove what the library
// looks up, and the app then fails at start-up or in the first getter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "jni/java_names.h"

namespace {

std::string readFile(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One class rule: its option with modifiers, its class and its member rules, each
// with whitespace collapsed (raw) and with access and other modifiers dropped (bare).
struct ClassRule {
    std::string option;
    std::string className;
    std::vector<std::string> rawMembers;
    std::vector<std::string> bareMembers;
};

// Single spaces between words, none around parentheses and commas.
std::string collapse(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ' && out.back() != '(' && out.back() != ',') {
                out += ' ';
            }
            continue;
        }
        if ((c == '(' || c == ')' || c == ',') && !out.empty() && out.back() == ' ') out.pop_back();
        out += c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string dropModifiers(std::string member) {
    static const char* const kModifiers[] = {"public ",   "private ",   "protected ",
                                             "static ",   "final ",     "native ",
                                             "volatile ", "transient ", "synchronized "};
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (const char* modifier : kModifiers) {
            if (member.rfind(modifier, 0) == 0) {
                member.erase(0, std::strlen(modifier));
                dropped = true;
            }
        }
    }
    return member;
}

// The class rules of a rules file: "-<option> class <name> { <member>; ... }", comments dropped.
// Options without a class (-keepattributes, say) are passed over.
std::vector<ClassRule> parseRules(const std::string& text) {
    std::string code;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        code += line.substr(0, line.find('#')) + "\n";
    const std::string space = " \t\r\n";
    std::vector<ClassRule> rules;
    size_t at = code.find('-');
    while (at != std::string::npos) {
        const size_t optionEnd = std::min(code.find_first_of(space, at), code.size());
        const size_t nextOption = code.find('-', optionEnd);
        const size_t keyword = code.find("class", optionEnd);
        if (keyword == std::string::npos || keyword > nextOption) {
            at = nextOption;
            continue;
        }
        ClassRule rule;
        rule.option = code.substr(at + 1, optionEnd - at - 1);
        const size_t nameStart = std::min(code.find_first_not_of(space, keyword + 5), code.size());
        const size_t nameEnd = std::min(code.find_first_of(space + "{", nameStart), code.size());
        rule.className = code.substr(nameStart, nameEnd - nameStart);
        const size_t open = code.find_first_not_of(space, nameEnd);
        size_t close = nameEnd;
        if (open != std::string::npos && code[open] == '{') {
            close = std::min(code.find('}', open), code.size());
            std::istringstream body(code.substr(open + 1, close - open - 1));
            for (std::string member; std::getline(body, member, ';');) {
                member = collapse(member);
                if (member.empty()) continue;
                rule.rawMembers.push_back(member);
                rule.bareMembers.push_back(dropModifiers(member));
            }
        }
        rules.push_back(rule);
        at = code.find('-', close);
    }
    return rules;
}

// The Java type of the descriptor at p, which advances past it.
std::string javaType(const char*& p) {
    switch (*p++) {
        case 'Z':
            return "boolean";
        case 'B':
            return "byte";
        case 'C':
            return "char";
        case 'S':
            return "short";
        case 'I':
            return "int";
        case 'J':
            return "long";
        case 'F':
            return "float";
        case 'D':
            return "double";
        case 'V':
            return "void";
        case '[':
            return javaType(p) + "[]";
        case 'L': {
            const char* end = std::strchr(p, ';');
            std::string name(p, end);
            for (char& c : name) c = c == '/' ? '.' : c;
            p = end + 1;
            return name;
        }
        default:
            return "?";
    }
}

std::string javaClass(const char* jniName) {
    std::string name(jniName);
    for (char& c : name) c = c == '/' ? '.' : c;
    return name;
}

// "float x" for a field, "void vrHomeCallBack(int)" for a method, "<init>()" for a constructor.
std::string fieldRule(const char* name, const char* signature) {
    const char* p = signature;
    return javaType(p) + " " + name;
}

std::string methodRule(const char* name, const char* signature) {
    const char* p = signature + 1;  // past '('
    std::string arguments;
    while (*p != ')') arguments += (arguments.empty() ? "" : ",") + javaType(p);
    ++p;
    const std::string call = std::string(name) + "(" + arguments + ")";
    return std::strcmp(name, kValueConstructorName) == 0 ? call : javaType(p) + " " + call;
}

// Whether the rules keep the class under its name (a -keep rule that allows no renaming and no
// removal) and, unless member is empty, that member as the rule writes it without modifiers.
bool keeps(const std::vector<ClassRule>& rules, const std::string& className,
           const std::string& member) {
    for (const ClassRule& rule : rules) {
        if (rule.className != className || rule.option.rfind("keep", 0) != 0) continue;
        if (rule.option.find("allowobfuscation") != std::string::npos ||
            rule.option.find("allowshrinking") != std::string::npos ||
            rule.option.rfind("keepclassmembers", 0) == 0) {
            continue;
        }
        if (member.empty()) return true;
        for (const std::string& bare : rule.bareMembers) {
            if (bare == member) return true;
        }
    }
    return false;
}

class KeepRules : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { rules = parseRules(readFile(BRIX_KEEP_RULES_FILE)); }
    static std::vector<ClassRule> rules;
};
std::vector<ClassRule> KeepRules::rules;

TEST_F(KeepRules, KeepEachValueClassItsConstructorAndEveryCachedFieldWithItsType) {
    ASSERT_FALSE(rules.empty()) << "no rule read from " << BRIX_KEEP_RULES_FILE;
    for (const JavaValueClass& valueClass : kValueClasses) {
        const std::string name = javaClass(valueClass.className);
        EXPECT_TRUE(keeps(rules, name, "")) << name;
        const std::string constructor =
            methodRule(kValueConstructorName, kValueConstructorSignature);
        EXPECT_TRUE(keeps(rules, name, constructor)) << name << " " << constructor;
        for (int f = 0; f < valueClass.fieldCount; ++f) {
            const JavaField& field = valueClass.fields[f];
            const std::string member = fieldRule(field.name, field.signature);
            EXPECT_TRUE(keeps(rules, name, member)) << name << " { " << member << "; }";
        }
    }
}

TEST_F(KeepRules, KeepTheAppsClassesAndEveryMethodTheLibraryCalls) {
    for (const JavaMethod* method : kJavaMethods) {
        // The platform's classes are not part of the app: no rule reaches them.
        if (std::strncmp(method->className, "android/", 8) == 0) continue;
        const std::string name = javaClass(method->className);
        const std::string member = methodRule(method->name, method->signature);
        EXPECT_TRUE(keeps(rules, name, "")) << name;
        EXPECT_TRUE(keeps(rules, name, member)) << name << " { " << member << "; }";
    }
}

TEST_F(KeepRules, KeepJniCoreAndEveryNativeMethodTheLibraryExports) {
    std::istringstream list(readFile(BRIX_EXPORTS_FILE));
    const std::string prefix = "Java_";
    int natives = 0;
    for (std::string line; std::getline(list, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        // Java_<package and class, '_' for '.'>_<method>: neither holds an underscore of its own.
        const std::string method = line.substr(line.rfind('_') + 1);
        std::string name = line.substr(prefix.size(), line.rfind('_') - prefix.size());
        for (char& c : name) c = c == '_' ? '.' : c;
        ++natives;
        bool kept = false;
        for (const ClassRule& rule : rules) {
            if (rule.className != name || !keeps(rules, name, "")) continue;
            for (const std::string& raw : rule.rawMembers) {
                if (raw == "native <methods>" ||
                    raw.find(" " + method + "(") != std::string::npos) {
                    kept = true;
                }
            }
        }
        EXPECT_TRUE(kept) << name << "." << method << " (" << line << ")";
    }
    EXPECT_GT(natives, 0) << "no JNI entry in " << BRIX_EXPORTS_FILE;
}

// The checker itself: what counts as keeping a member, and what does not.
struct CheckerCase {
    const char* name;
    const char* rules;
    bool kept;
};

class KeepRulesChecker : public ::testing::TestWithParam<CheckerCase> {};

TEST_P(KeepRulesChecker, KeepsFloatXOfNVector3OnlyUnderAPlainKeepWithItsType) {
    const CheckerCase& c = GetParam();
    EXPECT_EQ(c.kept, keeps(parseRules(c.rules), "com.ostrel.bean.NVector3", "float x")) << c.rules;
}

const CheckerCase kCheckerCases[] = {
    {"Plain", "-keep class com.ostrel.bean.NVector3 {\n  public float x;\n}\n", true},
    {"ModifierAndSpaces",
     "-keep,includedescriptorclasses class com.ostrel.bean.NVector3 { float  x ; }", true},
    {"OtherType", "-keep class com.ostrel.bean.NVector3 { int x; }", false},
    {"CommentedOut", "-keep class com.ostrel.bean.NVector3 {\n  # float x;\n  float y;\n}", false},
    {"MembersOnly", "-keepclassmembers class com.ostrel.bean.NVector3 { float x; }", false},
    {"Obfuscated", "-keep,allowobfuscation class com.ostrel.bean.NVector3 { float x; }", false},
    {"OtherClass", "-keep class com.ostrel.bean.NVector2 { float x; }", false},
};
void PrintTo(const CheckerCase& c, std::ostream* out) {
    *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Rules, KeepRulesChecker, ::testing::ValuesIn(kCheckerCases));

}  // namespace
