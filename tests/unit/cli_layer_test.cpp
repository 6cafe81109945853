// The generic command-line layer over small trees of its own: lookup,
// suggestions, widths, the parser's forms and the help layout.
#include <gtest/gtest.h>

#include "cli/builtins.hpp"
#include "cli/command.hpp"
#include "cli/console.hpp"
#include "cli/help.hpp"
#include "cli/parse.hpp"
#include "cli/run.hpp"

namespace velmo::cli {
namespace {

// Builds small command trees in memory and compares lookup, parsing, help text and whole runs with
// exact expected results. Commands are linked by plain pointers and options write into variables
// of the test, so both must stay alive while a tree is used. Most tests call one stage directly on
// a new tree; the run test instead sends several command lines through the same tree, because the
// state left between them is what it checks. The function below does nothing and reports no error:
// passing it to a command makes that command runnable, which also decides where help lists it.
std::optional<Error> ok(CommandRecord&, const Args&) { return std::nullopt; }

// A tree shaped like velmo's: a root with a persistent string option and a
// local boolean, and five runnable children.
struct Tree {
    CommandRecord root = makeCommand("app", "App.", "");
    // Attaching stores the addresses of these elements, so a Tree has to stay where it was built.
    // Tests pick children by index: 0 is install and 1 is purge.
    CommandRecord children[5] = {
        makeCommand("install", "installs", "", ok), makeCommand("purge", "purges", "", ok),
        makeCommand("search", "searches", "", ok), makeCommand("uninstall", "uninstalls", "", ok),
        makeCommand("update", "updates", "", ok),
    };
    std::string config;
    Tree() {
        for (auto& child : children) attachCommand(root, {&child});
        // The 0 means no short letter, so this option is reached only as "--config". Being
        // persistent, it is accepted by the children too.
        declareString(root.persistentOptions, "config", 0, &config, "", "config file");
        // With nullptr there is no variable to write to; what remains to observe is the option's
        // isSet mark.
        declareBool(root.localOptions, "toggle", 't', nullptr, false, "toggles");
    }
};

// The brackets keep word boundaries and empty words visible: {"a b"} gives "[a b]", {"a", "b"}
// gives "[a][b]", {""} gives "[]" and {} gives an empty string.
std::string join(const Args& words) {
    std::string out;
    for (const auto& w : words) out += "[" + w + "]";
    return out;
}

TEST(Lookup, FindsCommandAndWords) {
    struct Row {
        Args words;
        std::string command;
        // The words lookup hands back: the input in its order, without the word that named the
        // command.
        std::string left;
        bool fails = false;
    };
    // An option that may take a value hides the next word. In "--config F install x", F belongs to
    // --config, so install is the command and [--config][F][x] is left. In "--config install -t
    // search", install is the value and search the command. An unknown "--foo" also claims the
    // next word, but "--foo=1" carries its own. A failed lookup still returns the root with the
    // words untouched.
    const std::vector<Row> rows = {
        {{"install", "x"}, "install", "[x]"},
        {{"search", "a", "b"}, "search", "[a][b]"},
        {{"install", "install"}, "install", "[install]"},
        {{"-h", "install"}, "app", "[-h][install]"},
        {{"--help", "install"}, "app", "[--help][install]"},
        {{"install", "-h"}, "install", "[-h]"},
        {{"-t", "install"}, "install", "[-t]"},
        {{"--toggle", "install"}, "install", "[--toggle]"},
        {{"-tx", "install"}, "install", "[-tx]"},
        {{"--config", "F", "install", "x"}, "install", "[--config][F][x]"},
        {{"--config=F", "install"}, "install", "[--config=F]"},
        {{"--config", "install"}, "app", "[--config][install]"},
        {{"-x", "install"}, "app", "[-x][install]"},
        {{"--foo", "install"}, "app", "[--foo][install]"},
        {{"--foo=1", "install"}, "install", "[--foo=1]"},
        {{"--", "install"}, "app", "[--][install]"},
        {{"install", "--", "search"}, "install", "[--][search]"},
        {{"", "install"}, "install", "[]"},
        {{"-", "install"}, "install", "[-]"},
        {{"--config", "install", "-t", "search"}, "search", "[--config][install][-t]"},
        {{"foo", "install"}, "app", "[foo][install]", true},
        {{"Install"}, "app", "[Install]", true},
        {{}, "app", ""},
    };
    for (const auto& row : rows) {
        Tree tree;
        Lookup found = findCommand(tree.root, row.words);
        EXPECT_EQ(commandName(*found.command), row.command) << join(row.words);
        EXPECT_EQ(join(found.words), row.left) << join(row.words);
        EXPECT_EQ(found.error.has_value(), row.fails) << join(row.words);
    }
}

TEST(Lookup, SuggestionsAndDistance) {
    Tree tree;
    tree.children[1].isHidden = true;  // purge: never suggested
    // A name is suggested when it is close or begins with the typed word. "INSTALL" is at distance
    // 0 from install and 2 from uninstall, so both appear; "instal" is 3 away from uninstall, so
    // that one does not. "u" is far from both its matches and finds them as a prefix. "purge" and
    // "pur" would match the hidden command and give nothing.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"instal", "\tinstall\n"},
        {"INSTALL", "\tinstall\n\tuninstall\n"},
        {"serach", "\tsearch\n"},
        {"u", "\tuninstall\n\tupdate\n"},
        {"purge", ""},
        {"pur", ""},
        {"xyz", ""},
    };
    // Without a match the text is wholly empty, heading and blank lines included.
    for (const auto& [word, names] : rows)
        EXPECT_EQ(suggestionText(tree.root, word), names.empty() ? "" : "\n\nDid you mean this?\n" + names) << word;

    // Distances count bytes, and swapping two neighbours costs two edits, as "ab" against "ba"
    // shows.
    const std::vector<std::tuple<std::string, std::string, std::size_t>> distances = {
        {"", "", 0}, {"abc", "", 3}, {"ab", "ba", 2}, {"Install", "install", 0},
        {"\xc3\xa9", "", 2},                 // a two-byte character costs two
        {"\xc3\x89", "\xc3\xa9", 0},         // lower-cased before counting
        {"kitten", "sitting", 3},
    };
    // Both directions are checked, since the distance must not depend on which word was typed.
    for (const auto& [a, b, d] : distances) {
        EXPECT_EQ(editDistance(a, b), d) << a << " / " << b;
        EXPECT_EQ(editDistance(b, a), d) << b << " / " << a;
    }
}

TEST(Tree, AttachAndDetach) {
    CommandRecord root = makeCommand("r", "", "");
    CommandRecord a = makeCommand("ab", "", "", ok);
    CommandRecord b = makeCommand("a-much-longer-name", "", "", ok);
    CommandRecord stranger = makeCommand("x", "", "", ok);
    attachCommand(root, {&a, &b});
    EXPECT_EQ(b.parentCommand, &root);
    // The stranger was never attached; detaching it together with b must pass quietly and still
    // remove b.
    detachCommand(root, {&b, &stranger});
    EXPECT_EQ(b.parentCommand, nullptr);
    // An assertion that stops the test, because reading element 0 below needs a non-empty list.
    ASSERT_EQ(root.childCommands.size(), 1u);
    EXPECT_EQ(root.childCommands[0], &a);
}

// The columns of a command's lists follow its children's names and paths as
// they stand when the text is made: a subtree attached bottom-up, or a child
// taken away, leaves no stale width behind.
TEST(Help, ColumnsWhateverTheOrderOfAttaching) {
    struct Subtree {
        CommandRecord root = makeCommand("root", "", "");
        CommandRecord group = makeCommand("group", "", "");
        CommandRecord run = makeCommand("run", "runs", "", ok);
        // The two topics have neither a function nor children, so they go under "Additional help
        // topics" with their full path instead of under "Available Commands".
        CommandRecord longTopic = makeCommand("a-topic-with-a-long-name", "long topic", "");
        CommandRecord shortTopic = makeCommand("b-topic", "short topic", "");
    };
    // The text must not be longer than the width: the subtraction is unsigned and would wrap to a
    // huge count.
    auto pad = [](std::string text, std::size_t width) { return text + std::string(width - text.size(), ' '); };
    // The long topic's name has 24 bytes and its path 35, counting "root group " as 11. Without it
    // the longest path is "root group b-topic" with 18, while the name column stays at 11 although
    // "b-topic" has 7, so 11 acts as a minimum.
    auto expected = [&](bool withLong) {
        std::string text = "Usage:\n  root group [command]\n\nAvailable Commands:\n  " +
                           pad("run", withLong ? 24 : 11) + " runs\n\nAdditional help topics:\n";
        if (withLong) text += "  root group a-topic-with-a-long-name long topic\n";
        text += "  " + pad("root group b-topic", withLong ? 35 : 18) + " short topic\n";
        return text + "\nUse \"root group [command] --help\" for more information about a command.\n";
    };
    for (bool bottomUp : {false, true}) {
        Subtree tree;
        if (!bottomUp) attachCommand(tree.root, {&tree.group});
        attachCommand(tree.group, {&tree.run, &tree.longTopic, &tree.shortTopic});
        // Attaching the group last lengthens its children's paths by "root ", 5 bytes. A width
        // kept from the earlier attaching would be 30 instead of 35.
        if (bottomUp) attachCommand(tree.root, {&tree.group});
        EXPECT_EQ(usageText(tree.group), expected(true)) << (bottomUp ? "bottom-up" : "top-down");
        detachCommand(tree.group, {&tree.longTopic});
        EXPECT_EQ(usageText(tree.group), expected(false)) << (bottomUp ? "bottom-up" : "top-down");
    }
}

TEST(Parser, FormsAndMessages) {
    CommandRecord command = makeCommand("c", "", "", ok);
    std::string name;
    bool verbose = false;
    bool quiet = false;
    declareString(command.localOptions, "name", 'n', &name, "", "");
    declareBool(command.localOptions, "verbose", 'v', &verbose, false, "");
    declareBool(command.localOptions, "quiet", 'q', &quiet, false, "");
    struct Row {
        Args words;
        std::string name;   // value of --name afterwards
        std::string result; // arguments, or the message
    };
    // A short option takes its value from the rest of its word, minus one leading "=", or else
    // from the next word: "-n=a=b" gives "a=b", and in "-vqn x" the letters v and q are switches
    // before n takes x. The next word is taken even if it looks like an option, so "--name --"
    // stores "--" and does not end the options. A lone byte is reported as the character of that
    // number: 0xff prints as two UTF-8 bytes, and the control character 0x85 as an escape.
    const std::vector<Row> rows = {
        {{"-nV"}, "V", ""},
        {{"-n", "V", "a"}, "V", "[a]"},
        {{"-n=V"}, "V", ""},
        {{"-n=a=b"}, "a=b", ""},
        {{"-vqn", "x"}, "x", ""},
        {{"-vn=x"}, "x", ""},
        {{"--name=a=b"}, "a=b", ""},
        {{"--name", "--", "a"}, "--", "[a]"},
        {{"--name", "-v"}, "-v", ""},
        {{"--name="}, "", ""},
        {{"a", "--name", "x", "b"}, "x", "[a][b]"},
        {{"--verbose", "x"}, "", "[x]"},
        {{"-vtest.anything", "a"}, "", "[a]"},
        {{"-n"}, "", "flag needs an argument: 'n' in -n"},
        {{"-vn"}, "", "flag needs an argument: 'n' in -n"},
        {{"--name"}, "", "flag needs an argument: --name"},
        {{"--help"}, "", std::string(kHelpRequested)},
        {{"-vh"}, "", std::string(kHelpRequested)},
        {{"--verbose=yes"}, "", "invalid argument \"yes\" for \"-v, --verbose\" flag: bool: parsing \"yes\": invalid syntax"},
        {{"-\xff"}, "", "unknown shorthand flag: '\xc3\xbf' in -\xff"},
        {{"-\x85"}, "", "unknown shorthand flag: '\\u0085' in -\x85"},
    };
    for (const auto& row : rows) {
        // The rows share one variable, so a value from the row before would show up where an empty
        // one is expected.
        name.clear();
        auto parsed = parseOptions(command, row.words);
        // Help requests arrive as an error with a fixed message, so one column can hold either the
        // arguments or the message.
        std::string result = parsed ? join(parsed.value()) : parsed.error().message;
        EXPECT_EQ(result, row.result) << join(row.words);
        EXPECT_EQ(name, row.name) << join(row.words);
    }
    for (const char* text : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(parseBool(text).value()) << text;
    for (const char* text : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(parseBool(text).value()) << text;
    // Mixed case such as "tRUE" and surrounding spaces are refused; nothing is trimmed or
    // lower-cased first.
    for (const char* text : {"", "yes", "tRUE", " true", "true ", "2"}) EXPECT_FALSE(parseBool(text).ok()) << text;
}

TEST(Parser, SetMarksAndLastValueWins) {
    Tree tree;
    // Parsing starts at install, but --config is declared on the root, so the parser has to find
    // it through the parent.
    auto parsed = parseOptions(tree.children[0], {"--config", "A", "--config", "B"});
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(tree.config, "B");
    EXPECT_TRUE(tree.root.persistentOptions.byName("config")->isSet);
    EXPECT_FALSE(tree.root.localOptions.byName("toggle")->isSet);
}

TEST(Help, Layout) {
    // The text ends in a no-break space, U+0085, a space and a newline. Trimming must take them as
    // whole characters, since cutting single bytes could leave half of a UTF-8 pair.
    CommandRecord root = makeCommand("tool", "", "Head with trailing space\xc2\xa0\xc2\x85 \n");
    CommandRecord longName = makeCommand("a-child-named-long", "long one", "", ok);
    CommandRecord shortName = makeCommand("b", "short one", "", ok);
    CommandRecord hidden = makeCommand("zz-hidden-but-widest-of-all", "hidden", "", ok);
    CommandRecord topic = makeCommand("topic", "a topic", "");
    hidden.isHidden = true;
    // Attached as b before a-child-named-long, yet help lists them by name.
    attachCommand(root, {&shortName, &longName, &hidden, &topic});
    std::string file, mode = "fast";
    bool on = true;
    // The back-quoted word becomes the value's name in the option column and loses its quotes in
    // the description. The line break continues under the description's column.
    declareString(root.persistentOptions, "file", 'f', &file, "", "read `path` from\nthis place");
    // A string default is shown in quotes and a boolean one bare; the empty default of --file is
    // not shown.
    declareString(root.localOptions, "mode", 0, &mode, "fast", "say \"how\"");
    declareBool(root.localOptions, "on", 0, &on, true, "switch");
    root.exampleText = "  tool b";
    root.otherNames = {"t"};

    // The hidden child's name (27 bytes) and path (32) set the two columns.
    auto pad = [](std::string text, std::size_t width) { return text + std::string(width - text.size(), ' '); };
    EXPECT_EQ(helpText(root),
              "Head with trailing space\n"
              "\n"
              "Usage:\n"
              "  tool [command]\n"
              "\n"
              "Aliases:\n"
              "  tool, t\n"
              "\n"
              "Examples:\n"
              "  tool b\n"
              "\n"
              "Available Commands:\n"
              "  " + pad("a-child-named-long", 27) + " long one\n"
              "  " + pad("b", 27) + " short one\n"
              "\n"
              "Flags:\n"
              "  -f, --file path     read path from\n"
              "                      this place\n"
              "      --mode string   say \"how\" (default \"fast\")\n"
              "      --on            switch (default true)\n"
              "\n"
              "Additional help topics:\n"
              "  " + pad("tool topic", 32) + " a topic\n"
              "\n"
              "Use \"tool [command] --help\" for more information about a command.\n");

    // A child below sees the persistent option as global, and its use line
    // keeps a "[flags]" that is already there.
    CommandRecord child = makeCommand("run [flags] FILE", "", "", ok);
    attachCommand(shortName, {&child});
    // The root's local options --mode and --on do not reach the child, and the option column
    // narrows because --file is now the widest entry.
    EXPECT_EQ(usageText(child),
              "Usage:\n"
              "  tool b run [flags] FILE\n"
              "\n"
              "Global Flags:\n"
              "  -f, --file path   read path from\n"
              "                    this place\n");
}

TEST(Help, Heads) {
    // The long text is not empty, so it wins over the summary, but trimming leaves nothing of it;
    // its blank line stays in front of the usage.
    CommandRecord blank = makeCommand("x", "summary", " \n\t", ok);
    EXPECT_EQ(helpText(blank), "\n\nUsage:\n  x\n");
    CommandRecord none = makeCommand("x", "", "", ok);
    EXPECT_EQ(helpText(none), "Usage:\n  x\n");
    // An empty long text falls back to the summary. With no function and no children, there is no
    // usage part at all.
    CommandRecord bare = makeCommand("x", "only a summary", "");
    EXPECT_EQ(helpText(bare), "only a summary\n\n");
}

// A run starts from the tree as it was built, whatever an earlier run did to
// it, and a tree keeps nothing of the layer's in common with another.
TEST(Run, StartsFromTheTreeAsBuilt) {
    BufferConsole console;
    // Declared after the console, so the scope ends before the buffer it points at is destroyed.
    ConsoleScope scope(console);
    {
        // The completion request of the first tree goes with it; the second
        // tree's run must not reach back into it.
        auto first = std::make_unique<Tree>();
        run(first->root, {"__complete", ""});
        EXPECT_EQ(first->root.childCommands.back(), first->root.completionCommand.get());
        // The root owns its completion command, so both are destroyed here, before the second tree
        // runs.
        first.reset();
        Tree second;
        run(second.root, {"update"});
        EXPECT_EQ(second.root.completionCommand, nullptr);
    }

    Tree tree;
    std::string mode;
    declareString(tree.root.localOptions, "mode", 'm', &mode, "fast", "");
    CommandRecord& install = tree.children[0];
    // These two runs leave marks on purpose: a changed mode, a set toggle, a value in config, and
    // a typed name and help option on install.
    run(tree.root, {"--mode", "slow", "-t"});
    run(tree.root, {"--config", "F", "install", "-h"});
    // Values survive the end of a run so that they can be read; putting them back is the work of
    // the next run's start.
    EXPECT_EQ(tree.config, "F");
    EXPECT_EQ(install.typedName, "install");
    ASSERT_NE(helpOption(install), nullptr);
    EXPECT_TRUE(helpOption(install)->isSet);

    run(tree.root, {"__complete", "install", "x"});
    // The value returns to the declared default "fast", not to an empty string.
    EXPECT_EQ(mode, "fast");
    EXPECT_EQ(tree.config, "");
    for (const OptionRecord* option : acceptedOptions(tree.root)) EXPECT_FALSE(option->isSet) << option->longName;
    EXPECT_EQ(install.typedName, "");
    // The help option added to install for "-h" is gone again, not merely unmarked.
    EXPECT_EQ(helpOption(install), nullptr);
    EXPECT_EQ(tree.root.completionCommand->typedName, "__complete");
}

TEST(Completion, DirectiveText) {
    EXPECT_EQ(directiveText(0), "Default");
    EXPECT_EQ(directiveText(4), "NoFiles");
    // The value is a set of bits, 1 + 2 + 16 = 19, with the names listed from the lowest bit up; 0
    // has a name of its own.
    EXPECT_EQ(directiveText(1 | 2 | 16), "Error, NoSpace, FoldersOnly");
    // Words stand in back quotes, and a tab may stay raw inside them. A word that contains a back
    // quote, or the byte order mark, switches to double quotes, where the mark is written as an
    // escape.
    EXPECT_EQ(quoteWordList({"a", "b c", "d`e", "\t", "\xef\xbb\xbf"}), "[`a` `b c` \"d`e\" `\t` \"\\ufeff\"]");
}

}  // namespace
}  // namespace velmo::cli
