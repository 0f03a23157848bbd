/*
 * Turns the error records of the simulated hardware into named lists and words what a request
 * added to them. A caller takes recorded_errors before the request and again after it, then passes
 * both results to errors_since, which skips the entries that were already there. The two results
 * are matched by position, so the sources have to come in the same order each time.
 */
#include "hardware_errors.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <trusty_sim/hw_model.h>

std::vector<ErrorSource> recorded_errors(display_hw::DisplayHw &hw) {
    std::vector<ErrorSource> sources;
    for (uint32_t link = 0; link < 2; ++link) {
        ErrorSource panel{"panel " + std::to_string(link), {}};
        // A link without a panel still gets its source, with no errors, which keeps the positions
        // fixed: panel 0, dsi0, panel 1, dsi1, pipeline, bus.
        if (const display_hw::DsiPanel *p = hw.panel(link)) {
            for (const display_hw::ProtocolError &e : p->protocol_errors())
                panel.errors.push_back(display_hw::protocol_error_name(e.kind));
        }
        sources.push_back(std::move(panel));
        ErrorSource host{"dsi" + std::to_string(link), {}};
        for (const display_hw::DsimError &e : hw.dsim(link).protocol_errors())
            host.errors.push_back(display_hw::dsim_error_name(e.kind));
        sources.push_back(std::move(host));
    }
    ErrorSource pipeline{"pipeline", {}};
    for (const display_hw::PipelineError &e : hw.pipeline_errors())
        pipeline.errors.push_back(display_hw::pipeline_error_name(e.kind));
    sources.push_back(std::move(pipeline));
    ErrorSource bus{"bus", {}};
    for (const trusty_sim::BusFault &f : trusty_sim::bus_faults()) {
        // With 8 and 16 hexadecimal digits the longest text is 38 characters, which fits with its
        // terminator.
        char text[40];
        std::snprintf(text, sizeof text, "write 0x%08x to 0x%08llx", static_cast<unsigned>(f.value),
                      static_cast<unsigned long long>(f.phys));
        bus.errors.push_back(text);
    }
    sources.push_back(std::move(bus));
    return sources;
}

std::string errors_since(const std::vector<ErrorSource> &before, const std::vector<ErrorSource> &after) {
    std::string text;
    for (size_t i = 0; i < after.size(); ++i) {
        const std::vector<std::string> &all = after[i].errors;
        // With 2 errors before and 5 now, entries 2 to 4 are new. The min keeps the start within a
        // list that has become shorter, which then reports nothing.
        const size_t old = i < before.size() ? std::min(before[i].errors.size(), all.size()) : 0;
        // Each name once, in order of its first appearance, with its count when repeated.
        std::vector<std::pair<std::string, size_t>> names;
        for (size_t e = old; e < all.size(); ++e) {
            auto it = std::find_if(names.begin(), names.end(), [&](const auto &n) { return n.first == all[e]; });
            if (it == names.end())
                names.emplace_back(all[e], 1);
            else
                ++it->second;
        }
        if (names.empty())
            continue;
        // The first source with news opens the bracket and later ones are set off by a semicolon;
        // the return closes it only if it was opened.
        text += text.empty() ? " (" : "; ";
        text += after[i].name + ": ";
        for (size_t n = 0; n < names.size(); ++n) {
            text += (n == 0 ? "" : ", ") + names[n].first;
            if (names[n].second > 1)
                text += " x" + std::to_string(names[n].second);
        }
    }
    return text.empty() ? text : text + ")";
}
