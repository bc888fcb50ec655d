// The text road: terminal text in, clean Markdown-flavoured text out.
#pragma once

#include "LumenoCore/text/Lines.h"

#include <functional>
#include <string>
#include <string_view>

namespace lumeno::TextTransformer {

std::string transform(std::string text);
// The same, calling `after` with each stage's name as it finishes (the stage
// benchmark times them this way).
using AfterStage = std::function<void(std::string_view stage)>;
std::string transform(std::string text, const AfterStage& after);
// Breaks a line in front of a known field label that stands in its middle:
// «Name: build Status: ok» becomes «Name: build» and «Status: ok».
LineList splitMergedFields(LineList lines);

} // namespace lumeno::TextTransformer
