#include "save_driver_configurations.h"

#include <QCheckBox>

#include "completing_combo_box.h"
#include "mainform.h"
#include "mask_edit.h"

namespace kem::test {

void fillWindow(app::TMainForm& form, const WindowConfiguration& c) {
    form.PortComboBox->setEditText(QString::fromLatin1(c.port));
    form.PSMaskEdit->write(QString::fromLatin1(c.ps));
    form.PIMaskEdit->write(QString::fromLatin1(c.pi));
    widgets::MaskEdit* const fragments[] = {
        form.OutTextMaskEdit1, form.OutTextMaskEdit2, form.OutTextMaskEdit3, form.OutTextMaskEdit4,
        form.OutTextMaskEdit5, form.OutTextMaskEdit6, form.OutTextMaskEdit7, form.OutTextMaskEdit8};
    for (std::size_t k = 0; k < c.fragments.size(); ++k)
        fragments[k]->write(QString::fromLatin1(c.fragments[k]));
    form.RepackOutText();
    QCheckBox* const flags[] = {form.TPCheckBox,    form.TACheckBox, form.MSCheckBox,
                                form.STCheckBox,    form.AHCheckBox, form.CompCheckBox,
                                form.NoSPTYCheckBox};
    for (std::size_t i = 0; i < c.flags.size(); ++i)
        flags[i]->setChecked(c.flags[i]);
    form.PTYComboBox->setCurrentIndex(c.programmeType);
    widgets::MaskEdit* const af[] = {form.AF1MaskEdit, form.AF2MaskEdit, form.AF3MaskEdit};
    for (std::size_t i = 0; i < c.af.size(); ++i)
        af[i]->write(QString::fromLatin1(c.af[i]));
    form.TimeSwitchMaskEdit->write(QString::fromLatin1(c.switchTime));
    // Word mode first: turning it on writes its own count.
    form.WordCheckBox->setChecked(c.wordMode);
    if (!c.wordMode)
        form.SymbNumMaskEdit->write(QString::fromLatin1(c.symbolCount));
    form.TimeCheckBox->setChecked(c.automaticClock);
    form.OutCheckBox->setChecked(c.outputMonitor);
}

}  // namespace kem::test
