#pragma once
// "did you mean" for a command line that was not understood: the nearest command to an
// unknown one ("pubish" -> publish), and the nearest option of the command to an
// unknown option ("--ot" -> --out, "--cnd" -> --cdn).
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace bs::player {

// The candidate nearest to `word` by edit distance, when near enough to be a slip
// (at most a third of its letters, and at least one); empty otherwise.
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates);

// "bootshell: no command 'pubish'; did you mean publish?", "bootshell publish: no
// option --ot; did you mean --out?" (one line per unknown word), or empty.
std::string SuggestionFor(CLI::App& program, int argc, char** argv);

}  // namespace bs::player
