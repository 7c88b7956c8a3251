#pragma once

#include <string>
#include <vector>

// A page-object source made ready to run with its natives private: every
// `native function NAME();` becomes a reference to a binding of a block at
// global scope (so the source's `var`s stay global), and the script's last
// value is a function that fills those bindings, one argument per native.
struct BoundSource {
  std::string script;
  std::vector<std::string> natives;  // in order of first declaration
};

BoundSource BindNatives(const std::string& source);

// The same block for a script whose natives are at hand before it runs:
// each binding is taken at the block's start from the property of that
// name of `natives`, an expression the surrounding script defines.
std::string BindNativesFrom(const std::string& source, const std::string& natives);
