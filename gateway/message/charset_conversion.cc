#include "gateway/message/charset_conversion.h"

#include <algorithm>
#include <string>

#include "common/text.h"
#include "gateway/message/charsets.h"

namespace zk {

namespace {

void ConvertBuffer(TextBuffer& buffer, std::string_view from, std::string_view to) {
  if (IsSevenBit(buffer.view())) return;
  buffer.Assign(ConvertText(buffer.view(), from, to));
}

template <size_t N>
void ConvertField(FieldText<N>& field, std::string_view from, std::string_view to, size_t max = N) {
  if (IsSevenBit(field.str())) return;
  std::string converted = ConvertText(field.str(), from, to);
  field = CutOnCharacter(converted, std::min(max, N), to);
}

}  // namespace

std::string ConvertForFtn(GatewayMessage& message, const CharsetSettings& settings,
                          std::string_view key, std::string_view other, size_t subject_max) {
  if (!message.decoded_text) return {};
  message.decoded_text = false;
  FtnCharsetChoice choice = settings.FtnFor(key, other);
  std::string target = choice.charset;
  const std::string& came = message.internet_charset;
  if (choice.pass_through && !came.empty() && came != "ASCII") target = came;
  bool eight_bit = !IsSevenBit(message.subject.str()) || !IsSevenBit(message.from_name.str()) ||
                   !IsSevenBit(message.to_name.str()) ||
                   !IsSevenBit(message.header_buffer.view()) ||
                   !IsSevenBit(message.body_buffer.view());
  if (!eight_bit) return {};
  ConvertField(message.subject, kUtf8, target, subject_max);
  ConvertField(message.from_name, kUtf8, target);
  ConvertField(message.to_name, kUtf8, target);
  ConvertBuffer(message.header_buffer, kUtf8, target);
  ConvertBuffer(message.body_buffer, kUtf8, target);
  message.ftn_charset = target;
  message.chrs_kludge = ChrsText(target);
  return message.chrs_kludge;
}

}  // namespace zk
