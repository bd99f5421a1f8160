// Parameter set-up: declares the 162 parameters of the table, in order.
#include <cmath>
#include <cstring>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvAeParamTable.h"
#include "ae/KalvAeParamDefaults.h"
#include "ae/KalvAeStrings.h"

namespace {

// Fills one zeroed definition from a table row. The disk id goes in uu.id and the letters become
// host flags. The name is read from the string table entry of the row's index, not from row.name,
// so the table and the definition show the same text.
void FillDefinition(const KalvAeParamRow& row, PF_ParamDef& def) {
  def.uu.id = row.diskId;
  def.flags = AeParamFlags(row.letters);
  def.ui_flags = AeParamUiFlags(row.letters);
  if (row.name) {
    // strncpy leaves no terminator when the text fills the field, hence the explicit one on the
    // next line.
    std::strncpy(def.name, GetTableString(AeParamNameString(row.index)), sizeof def.name);
    def.name[sizeof def.name - 1] = '\0';
  }
  switch (row.type) {
    case 'F': {
      def.param_type = PF_Param_FLOAT_SLIDER;
      PF_FloatSliderDef& fs = def.u.fs_d;
      fs.dephault = static_cast<PF_FpShort>(AeParamDefault(row));
      fs.value = fs.dephault;
      // The valid range doubles as the slider range, so the slider cannot be dragged past accepted
      // values.
      fs.valid_min = fs.slider_min = row.validMin;
      fs.valid_max = fs.slider_max = row.validMax;
      fs.precision = row.precision;
      fs.display_flags = 0;
      fs.fs_flags = 0;
      fs.curve_tolerance = 0.05f;
      fs.useExponent = 0;
      break;
    }
    case 'P':
      def.param_type = PF_Param_POPUP;
      def.u.pd.num_choices = static_cast<A_short>(AePopupItemCount(row));
      def.u.pd.dephault = static_cast<A_short>(AeParamDefault(row));
      def.u.pd.value = def.u.pd.dephault;
      def.u.pd.u.namesptr = GetTableString(AeParamItemsString(row.index));
      break;
    case 'C':
      def.param_type = PF_Param_CHECKBOX;
      def.u.bd.dephault = static_cast<A_long>(AeParamDefault(row));
      def.u.bd.value = def.u.bd.dephault;
      def.u.bd.u.nameptr = "";
      break;
    case 'K':
      def.param_type = PF_Param_COLOR;
      def.u.cd.dephault = AeColorDefault(row);
      def.u.cd.value = def.u.cd.dephault;
      break;
    case 'A':
      def.param_type = PF_Param_ANGLE;
      // Angles are 16.16 fixed point: a default of 90 degrees becomes 90 × 65536 = 5898240.
      def.u.ad.dephault = static_cast<PF_Fixed>(std::lround(AeParamDefault(row) * 65536.0));
      def.u.ad.value = def.u.ad.dephault;
      break;
    case 'G':
      def.param_type = PF_Param_GROUP_START;
      break;
    // Any other type letter, E in the table, ends a group.
    default:
      def.param_type = PF_Param_GROUP_END;
      break;
  }
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
  if (!in_data || !out_data || !in_data->inter.add_param) return PF_Err_BAD_CALLBACK_PARAM;
  // Rows are added in table order, and that order fixes each parameter's host index. The first
  // failing add_param stops set-up and its error is returned.
  for (const KalvAeParamRow& row : kAeParamRows) {
    PF_ParamDef def;
    // The definition is zeroed first, so fields FillDefinition leaves alone, such as those of
    // group starts and ends, read 0.
    std::memset(&def, 0, sizeof def);
    FillDefinition(row, def);
    const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
    if (err != PF_Err_NONE) return err;
  }
  // The input layer is counted along with the 162 added rows.
  out_data->num_params = kAeParamCount;
  return PF_Err_NONE;
}
