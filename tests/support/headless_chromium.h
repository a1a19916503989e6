#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace kerno::test {

// Debian's Chromium, found on PATH (or where the package puts it); empty when it is not
// installed, and the tests that need it skip.
std::string ChromiumPath();

// Chromium run headless on the file `page` with `what` (such as "--dump-dom" or
// "--screenshot=FILE"): a fresh profile in `scratch`, which is also its home, and nothing that
// would reach for the network; as root without the sandbox, which refuses to run there.
ChildOutcome RunHeadlessChromium(const std::string& chromium, const std::string& scratch,
                                 const std::vector<std::string>& what, const std::string& page);

// The text a reader sees in a DOM that --dump-dom serialized: without its tags, the character
// references decoded.
std::string DomText(const std::string& dom);

// The names of the elements that the start tags of such a DOM open, in lower case.
std::set<std::string> DomElements(const std::string& dom);

}  // namespace kerno::test
