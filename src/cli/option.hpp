// Options: the record of one declared option, the lists that hold them, and
// the views a command has of its own and its ancestors' options.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::cli {

struct CommandRecord;

enum class ValueType { String, Boolean };

// One declared option: its names, its type, the variable it fills and
// whether the current run set it.
struct OptionRecord {
    std::string longName;
    char shortLetter = 0;  // 0: none
    ValueType valueType = ValueType::String;
    std::string defaultText;
    std::string usageText;
    // Exactly one of the two points at the variable the option fills.
    std::string* stringVariable = nullptr;
    bool* boolVariable = nullptr;
    std::optional<std::string> bareValue;
    bool isSet = false;
    // Storage for a boolean declared without a variable of the caller's.
    bool ownValue = false;
    // The layer's help option, given during a run and taken away again at
    // the start of the next.
    bool givenByRun = false;

    bool needsValue() const { return !bareValue.has_value(); }
};

using OptionPtr = std::shared_ptr<OptionRecord>;

// An option list: records in order of declaration, found by long name or
// short letter. Records are shared with every view, never copied.
class OptionList {
public:
    void add(OptionPtr option) { options_.push_back(std::move(option)); }
    OptionRecord* byName(std::string_view longName) const;
    OptionRecord* byLetter(char letter) const;
    const std::vector<OptionPtr>& all() const { return options_; }
    bool empty() const { return options_.empty(); }
    // Takes out the options the last run gave; the others back to their
    // declared defaults and unset.
    void restoreDeclared();

private:
    std::vector<OptionPtr> options_;
};

// Declaring sets the variable to its default. A null boolean variable gives
// the option a variable of its own.
OptionRecord& declareString(OptionList& list, std::string longName, char shortLetter,
                            std::string* variable, std::string defaultValue, std::string usage);
OptionRecord& declareBool(OptionList& list, std::string longName, char shortLetter, bool* variable,
                          bool defaultValue, std::string usage);

using OptionView = std::vector<OptionRecord*>;

// Persistent options of the ancestors, nearest first; a nearer one wins.
OptionView inheritedOptions(const CommandRecord& command);
// Local, then own persistent, then inherited options, first name wins.
OptionView acceptedOptions(const CommandRecord& command);
// The accepted option of that long name, found without making the view.
OptionRecord* acceptedOption(const CommandRecord& command, std::string_view longName);
// Local and own persistent options, less names an inherited option bears.
OptionView localView(const CommandRecord& command);
// Inherited options, less names a local option bears.
OptionView inheritedView(const CommandRecord& command);
// Local options less those among the command's own persistent options.
OptionView localNotPersistent(const CommandRecord& command);

OptionRecord* findByName(const OptionView& view, std::string_view longName);
OptionRecord* findByLetter(const OptionView& view, char letter);

// Gives the command its help option "help"/"h" unless it accepts one already.
void addHelpOption(CommandRecord& command);

// The command's help option, when it has been given one.
const OptionRecord* helpOption(const CommandRecord& command);

}  // namespace velmo::cli
