/*
 * Finds likely slips in a command line by comparing its words with the names registered in the CLI
 * program. SuggestionFor first looks at the command; only when that is known does it go through
 * the options after it. Nearest makes the choice in both cases, using the edit distance and a
 * limit that grows with the word's length.
 */
#include "player/command_suggestion.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <CLI/CLI.hpp>

namespace bs::player {
namespace {

// Insertions, deletions, substitutions and swaps of two neighbours, one each.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i letters of `a` and the first j of `b`; row and
    // column 0 are pure insertions or deletions.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // A swap of neighbours costs 1 here, where two substitutions would cost 2: "--cnd" is
            // 1 away from "--cdn".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// A lone "-" or a negative number such as "-5" does not count as an option, so such values draw no
// hint.
bool LooksLikeOption(std::string_view word) {
    return word.size() >= 2 && word[0] == '-' && (std::isalpha(static_cast<unsigned char>(word[1])) || word[1] == '-');
}

}  // namespace

std::string Nearest(const std::string& word, const std::vector<std::string>& candidates) {
    std::string best;
    // Leading dashes do not count as letters. For a word of dashes alone the search gives npos,
    // which min turns into the size, leaving 0.
    const std::size_t letters = word.size() - std::min(word.find_first_not_of('-'), word.size());
    // This starts one above the largest distance allowed. "pubish" has 6 letters, so 3 here and at
    // most 2 edits; "--ot" has 2, so 2 here and at most 1 edit.
    std::size_t bestDistance = std::max<std::size_t>(1, letters / 3) + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = EditDistance(word, candidate);
        // The strict comparison lets the earlier candidate win a tie.
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

std::string SuggestionFor(CLI::App& program, int argc, char** argv) {
    if (argc < 2) return {};
    std::vector<std::string> commands;
    // The empty filter lists the registered subcommands; a call without an argument would give the
    // parsed ones.
    for (const CLI::App* command : program.get_subcommands({})) commands.push_back(command->get_name());
    const std::string first = argv[1];
    if (LooksLikeOption(first)) return {};
    CLI::App* command = nullptr;
    for (CLI::App* candidate : program.get_subcommands({}))
        if (candidate->get_name() == first) command = candidate;
    if (!command) {
        const std::string near = Nearest(first, commands);
        return near.empty() ? std::string() : "bootshell: no command '" + first + "'; did you mean " + near + "?";
    }
    std::vector<std::string> names;
    for (const CLI::Option* option : command->get_options()) {
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
    std::string hints;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // What follows "--" is positional, even when it begins with a dash.
        if (arg == "--") break;
        if (!LooksLikeOption(arg)) continue;
        // "--ot=dir" is looked up as "--ot"; without a "=" the whole word is taken.
        const std::string name(arg.substr(0, arg.find('=')));
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        const std::string near = Nearest(name, names);
        if (near.empty()) continue;
        if (!hints.empty()) hints += '\n';
        hints += "bootshell " + first + ": no option " + name + "; did you mean " + near + "?";
    }
    return hints;
}

}  // namespace bs::player
