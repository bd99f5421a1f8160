/*
 * Takes each host parameter's default from the catalogue spec of its row. The render-status popup
 * is fixed at its single item, and colour defaults unpack the same number into bytes.
 */
#include "ae/KalvAeParamDefaults.h"

#include "ae/KalvAeStrings.h"
#include "core/KalvParamSpec.h"

double AeParamDefault(const KalvAeParamRow& row) {
  // The render-status popup shows a text, not a catalogue choice: its one item.
  if (row.row == CatalogRow::renderStatus) return 1.0;
  const KalvOfx::ParamSpec* spec = KalvOfx::FindParamSpec(row.row);
  return spec ? spec->defaultValue : 0.0;
}

int AePopupItemCount(const KalvAeParamRow& row) {
  // The count comes from the '|'-separated item string in the string table for this row's index.
  return KalvOfx::CountChoiceOptions(GetTableString(AeParamItemsString(row.index)));
}

PF_Pixel AeColorDefault(const KalvAeParamRow& row) {
  const KalvOfx::RgbBytes rgb = KalvOfx::UnpackRgbDefault(AeParamDefault(row));
  PF_Pixel pixel;
  // Alpha is always opaque; only red, green and blue come from the catalogue.
  pixel.alpha = 255;
  pixel.red = static_cast<A_u_char>(rgb.r);
  pixel.green = static_cast<A_u_char>(rgb.g);
  pixel.blue = static_cast<A_u_char>(rgb.b);
  return pixel;
}
