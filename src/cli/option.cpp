#include "cli/option.hpp"

#include "cli/command.hpp"

namespace velmo::cli {

OptionRecord* OptionList::byName(std::string_view longName) const {
    for (const auto& option : options_)
        if (option->longName == longName) return option.get();
    return nullptr;
}

OptionRecord* OptionList::byLetter(char letter) const {
    if (letter == 0) return nullptr;
    for (const auto& option : options_)
        if (option->shortLetter == letter) return option.get();
    return nullptr;
}

void OptionList::restoreDeclared() {
    std::erase_if(options_, [](const OptionPtr& option) { return option->givenByRun; });
    for (const auto& option : options_) {
        if (option->valueType == ValueType::Boolean) *option->boolVariable = option->defaultText == "true";
        else *option->stringVariable = option->defaultText;
        option->isSet = false;
    }
}

OptionRecord& declareString(OptionList& list, std::string longName, char shortLetter,
                            std::string* variable, std::string defaultValue, std::string usage) {
    auto option = std::make_shared<OptionRecord>();
    option->longName = std::move(longName);
    option->shortLetter = shortLetter;
    option->valueType = ValueType::String;
    option->usageText = std::move(usage);
    option->stringVariable = variable;
    *variable = std::move(defaultValue);
    option->defaultText = *variable;
    OptionRecord& record = *option;
    list.add(std::move(option));
    return record;
}

OptionRecord& declareBool(OptionList& list, std::string longName, char shortLetter, bool* variable,
                          bool defaultValue, std::string usage) {
    auto option = std::make_shared<OptionRecord>();
    option->longName = std::move(longName);
    option->shortLetter = shortLetter;
    option->valueType = ValueType::Boolean;
    option->usageText = std::move(usage);
    option->boolVariable = variable != nullptr ? variable : &option->ownValue;
    *option->boolVariable = defaultValue;
    option->defaultText = defaultValue ? "true" : "false";
    option->bareValue = "true";
    OptionRecord& record = *option;
    list.add(std::move(option));
    return record;
}

OptionRecord* findByName(const OptionView& view, std::string_view longName) {
    for (auto* option : view)
        if (option->longName == longName) return option;
    return nullptr;
}

OptionRecord* findByLetter(const OptionView& view, char letter) {
    if (letter == 0) return nullptr;
    for (auto* option : view)
        if (option->shortLetter == letter) return option;
    return nullptr;
}

namespace {

void appendNew(OptionView& view, const OptionList& list) {
    for (const auto& option : list.all())
        if (findByName(view, option->longName) == nullptr) view.push_back(option.get());
}

OptionView without(const OptionView& view, const OptionView& names) {
    OptionView out;
    for (auto* option : view)
        if (findByName(names, option->longName) == nullptr) out.push_back(option);
    return out;
}

}  // namespace

OptionView inheritedOptions(const CommandRecord& command) {
    OptionView view;
    for (const CommandRecord* up = command.parentCommand; up != nullptr; up = up->parentCommand)
        appendNew(view, up->persistentOptions);
    return view;
}

OptionView acceptedOptions(const CommandRecord& command) {
    OptionView view;
    std::size_t most = command.localOptions.all().size() + command.persistentOptions.all().size();
    for (const CommandRecord* up = command.parentCommand; up != nullptr; up = up->parentCommand)
        most += up->persistentOptions.all().size();
    view.reserve(most);
    appendNew(view, command.localOptions);
    appendNew(view, command.persistentOptions);
    // Nearest ancestor first, as inheritedOptions: a nearer one wins.
    for (const CommandRecord* up = command.parentCommand; up != nullptr; up = up->parentCommand)
        appendNew(view, up->persistentOptions);
    return view;
}

OptionView localView(const CommandRecord& command) {
    OptionView own;
    appendNew(own, command.localOptions);
    appendNew(own, command.persistentOptions);
    return without(own, inheritedOptions(command));
}

OptionView inheritedView(const CommandRecord& command) {
    return without(inheritedOptions(command), localView(command));
}

OptionView localNotPersistent(const CommandRecord& command) {
    OptionView persistent;
    appendNew(persistent, command.persistentOptions);
    return without(localView(command), persistent);
}

OptionRecord* acceptedOption(const CommandRecord& command, std::string_view longName) {
    // The order of acceptedOptions, whose first option of a name wins.
    if (auto* option = command.localOptions.byName(longName)) return option;
    if (auto* option = command.persistentOptions.byName(longName)) return option;
    for (const CommandRecord* up = command.parentCommand; up != nullptr; up = up->parentCommand)
        if (auto* option = up->persistentOptions.byName(longName)) return option;
    return nullptr;
}

void addHelpOption(CommandRecord& command) {
    if (acceptedOption(command, "help") != nullptr) return;
    std::string usage = "help for ";
    usage += commandName(command);
    declareBool(command.localOptions, "help", 'h', nullptr, false, std::move(usage)).givenByRun = true;
}

const OptionRecord* helpOption(const CommandRecord& command) {
    return acceptedOption(command, "help");
}

}  // namespace velmo::cli
