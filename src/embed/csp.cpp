/*
 * Looks up, extends and prints a policy held as a plain list, so directives and sources come out
 * in the order they were stored.
 */
#include "embed/csp.h"

#include <algorithm>

namespace kiosk::embed {

const CspDirective* Csp::find(std::string_view name) const {
  for (const auto& d : directives_) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

void Csp::add_sources(std::string_view directive, const std::vector<std::string>& sources) {
  // Nothing to add leaves the policy untouched: no directive is created and no 'self' inserted.
  if (sources.empty()) return;
  auto it = std::find_if(directives_.begin(), directives_.end(),
                         [&](const CspDirective& d) { return d.name == directive; });
  if (it == directives_.end()) {
    directives_.push_back({std::string(directive), {}});
    // push_back may move the list's storage, so the iterator is taken anew.
    it = std::prev(directives_.end());
  }
  auto& list = it->sources;
  if (std::find(list.begin(), list.end(), "'self'") == list.end()) {
    list.insert(list.begin(), "'self'");
  }
  for (const auto& s : sources) {
    if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
  }
}

std::string Csp::to_string() const {
  std::string out;
  for (const auto& d : directives_) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

}  // namespace kiosk::embed
