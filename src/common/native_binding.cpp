/*
 * Turns script source holding `native function NAME();` declarations into plain JavaScript inside
 * a block. RewriteDeclarations does the shared text work and collects the names; BindNatives then
 * leaves the `let` bindings unset and ends the script with a function that fills them, while
 * BindNativesFrom initialises them from an object at the block's start.
 */
#include "common/native_binding.h"

#include <algorithm>
#include <regex>

namespace {

constexpr char kBindingPrefix[] = "native$";

// The source with each declaration replaced by a reference to its binding.
BoundSource RewriteDeclarations(const std::string& source) {
  static const std::regex declaration(R"(native\s+function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\(\s*\)\s*;)");
  BoundSource rewritten;
  auto last = source.cbegin();
  for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it) {
    const std::string name = (*it)[1];
    rewritten.script.append(last, (*it)[0].first);
    rewritten.script += "var " + name + " = " + kBindingPrefix + name + ";";
    last = (*it)[0].second;
    // A name declared twice gets one entry, since a second `let` of it in the same block would be
    // a syntax error.
    if (std::find(rewritten.natives.begin(), rewritten.natives.end(), name) == rewritten.natives.end())
      rewritten.natives.push_back(name);
  }
  rewritten.script.append(last, source.cend());
  return rewritten;
}

}  // namespace

BoundSource BindNatives(const std::string& source) {
  BoundSource bound = RewriteDeclarations(source);
  std::string bindings, parameters, assignments;
  for (const auto& name : bound.natives) {
    const std::string separator = bindings.empty() ? "" : ",";
    bindings += separator + kBindingPrefix + name;
    parameters += separator + name;
    assignments += std::string(kBindingPrefix) + name + " = " + name + ";";
  }
  const std::string declare = bindings.empty() ? "" : "let " + bindings + ";";
  // The newline ends a `//` comment on the source's last line, and the semicolon keeps the
  // parenthesis from being read as a call on what precedes it.
  bound.script = "{" + declare + bound.script + "\n;(function (" + parameters + ") {" + assignments + "})}";
  return bound;
}

std::string BindNativesFrom(const std::string& source, const std::string& natives) {
  const BoundSource rewritten = RewriteDeclarations(source);
  std::string bindings;
  for (const auto& name : rewritten.natives)
    bindings += (bindings.empty() ? "let " : ",") + std::string(kBindingPrefix) + name + " = " + natives + "." + name;
  const std::string declare = bindings.empty() ? "" : bindings + ";";
  return "{" + declare + rewritten.script + "\n}";
}
