#include "window_configuration.h"

#include "masked_field.h"

namespace kem::ctl {
namespace {

std::u32string throughField(const fields::FieldSetup& setup, const std::u32string& value) {
    fields::MaskedField field(setup);
    field.write(value);
    return field.read();
}

// Fragment fields written with `values`, then read.
panels::FragmentTexts throughFragmentFields(const panels::FragmentTexts& values) {
    panels::FragmentTexts read;
    for (std::size_t k = 0; k < values.size(); ++k)
        read[k] = throughField(fields::kOutTextField, values[k]);
    return read;
}

}  // namespace

encoder::Configuration windowConfiguration(const settings::LoadedSettings& loaded,
                                           const std::string& codePage) {
    const encoder::Configuration& values = loaded.values;
    encoder::Configuration c = values;
    c.programmeServiceName = throughField(fields::kPSField, values.programmeServiceName);
    c.programmeIdentification = throughField(fields::kPIField, values.programmeIdentification);

    // A window just started holds empty fragments; the load writes the first
    // fragmentsWritten of them and closes the text up.
    panels::FragmentTexts written;
    for (std::size_t k = 0; k < loaded.fragmentsWritten && k < written.size(); ++k)
        written[k] = values.fragments[k];
    c.fragments = throughFragmentFields(
        panels::repackOutText(throughFragmentFields(written), codePage).fragments);

    for (std::size_t i = 0; i < c.af.size(); ++i)
        c.af[i] = throughField(fields::kAFField, values.af[i]);
    c.switchTime = throughField(fields::kTimeSwitchField, values.switchTime);
    c.symbolCount = throughField(fields::kSymbNumField,
                                 settings::symbolCountAfterLoad(loaded, /*wordModeBefore=*/false));
    return c;
}

}  // namespace kem::ctl
