/*
 * Carries out the payment commands against the local agent and reports its health. A charge,
 * cancel or receipt command checks its free-text arguments where it has such checks, builds the
 * request text and hands it to exchange, which sends, classifies, masks, logs and returns. A
 * failed check goes to refused instead, which logs without sending. Identifier input follows its
 * own path because its result type differs and its log line must hold less. The health check
 * stands apart: it combines facts about running programs with one HTTP request and writes no log
 * line.
 */
#include "hardware/payment/commands.h"

#include "bridge/kicc_process.h"
#include "hardware/kicc_log/kicc_log.h"
#include "hardware/payment/card_numbers.h"
#include "platform/program_control.h"

namespace kiosk::payment {
namespace {

// The wording of one command: success and fallback are handed to the builders of approved and
// refused responses, and kind labels the log line.
struct Words {
  const char* success;
  const char* fallback;
  const char* kind;
};

// Sends the text, maps the outcome, logs it and answers. This is where the
// agent's replies enter the system: card numbers are masked here, before the
// log or the page sees anything of them.
PaymentResponse exchange(App& app, const EasyCardClient& agent, const std::string& text,
                         std::chrono::milliseconds timeout, const Words& w,
                         const std::string& method, uint32_t amount) {
  AgentOutcome outcome = agent.easycard_request(text, timeout);
  // There are three outcomes: no usable reply, an approved reply, and a reply that is not an
  // approval. The reply may only be read once outcome.ok() holds, so the order of the tests
  // matters.
  PaymentResponse r = !outcome.ok() ? payment_error_response(outcome.error())
                      : is_approved(outcome.reply())
                          ? payment_success_response(outcome.reply(), w.success)
                          : payment_failure_response(outcome.reply(), w.fallback);
  // Masking works on r in place, so the log line and the returned result carry the same masked
  // values.
  mask_card_numbers(r);
  kicc_log::append_kicc_log(app, w.kind, method, amount, nlohmann::json(r.to_json()));
  return r;
}

// A refused argument: nothing goes to the agent, the outcome is still logged.
PaymentResponse refused(App& app, const std::string& error, const Words& w,
                        const std::string& method, uint32_t amount) {
  PaymentResponse r = payment_error_response(error);
  kicc_log::append_kicc_log(app, w.kind, method, amount, nlohmann::json(r.to_json()));
  return r;
}

// Returns the first fault in the order written, or nullopt if there is none. The braced list is
// built before the call, so all the checks run even when the first one fails; a check must not
// rely on an earlier one having passed.
std::optional<std::string> first_fault(std::initializer_list<std::optional<std::string>> checks) {
  for (const auto& c : checks)
    if (c) return c;
  return std::nullopt;
}

// Credit and simple pay share the kinds "approval" and "cancel". In the log they are told apart by
// the method passed to exchange.
constexpr Words kApproval{"결제 승인 완료", "결제 실패", "approval"};
constexpr Words kCancel{"결제 취소 완료", "취소 실패", "cancel"};
constexpr Words kSimple{"간편결제 승인 완료", "간편결제 실패", "approval"};
constexpr Words kSimpleCancel{"간편결제 취소 완료", "간편결제 취소 실패", "cancel"};
constexpr Words kCashReceipt{"현금영수증 발행 완료", "현금영수증 발행 실패",
                             "cash_receipt_approval"};
constexpr Words kCashCancel{"현금영수증 취소 완료", "현금영수증 취소 실패", "cash_receipt_cancel"};
constexpr Words kResend{"직전거래 재전송 완료", "직전거래 내역 없음", "resend_last"};

}  // namespace

PaymentResponse request_payment(App& app, const PaymentRequest& request,
                                const EasyCardClient& agent) {
  // The comparison is exact, so "EASY" is sent as a credit approval. Simple pay here passes no
  // barcode and drops the installment, while the log keeps the payment method as the caller wrote
  // it.
  bool simple = request.payment_method == "simple_pay" || request.payment_method == "easy";
  std::string text = simple ? build_approval_request(request.amount, std::nullopt)
                            : build_credit_approval(request.amount, request.installment);
  return exchange(app, agent, text, payment_timeout(), kApproval, request.payment_method,
                  request.amount);
}

PaymentResponse cancel_payment(App& app, const std::string& approval_no,
                               const std::string& transaction_id,
                               const std::string& transaction_date, uint32_t amount,
                               const EasyCardClient& agent) {
  if (auto fault =
          first_fault({check_approval_no(approval_no), check_transaction_id(transaction_id),
                       check_transaction_date(transaction_date)}))
    return refused(app, *fault, kCancel, "credit", amount);
  return exchange(app, agent,
                  build_credit_cancel(approval_no, transaction_id, transaction_date, amount),
                  payment_timeout(), kCancel, "credit", amount);
}

PaymentResponse request_simple_payment(App& app, uint32_t amount, const std::string& barcode,
                                       const EasyCardClient& agent) {
  // The barcode is checked before the text is built. A fault ends the command with a log line and
  // no request.
  if (auto fault = check_barcode(barcode)) return refused(app, *fault, kSimple, "easy", amount);
  return exchange(app, agent, build_approval_request(amount, barcode), payment_timeout(), kSimple,
                  "easy", amount);
}

PaymentResponse cancel_simple_payment(App& app, const std::string& approval_no,
                                      const std::string& transaction_id,
                                      const std::string& transaction_date, uint32_t amount,
                                      const EasyCardClient& agent) {
  if (auto fault =
          first_fault({check_approval_no(approval_no), check_transaction_id(transaction_id),
                       check_transaction_date(transaction_date)}))
    return refused(app, *fault, kSimpleCancel, "easy", amount);
  return exchange(app, agent,
                  build_cancel_request(approval_no, transaction_id, transaction_date, amount),
                  payment_timeout(), kSimpleCancel, "easy", amount);
}

PaymentResponse request_cash_receipt(App& app, uint32_t amount, const std::string& purpose,
                                     const EasyCardClient& agent) {
  return exchange(app, agent, build_cash_receipt(amount, purpose), payment_timeout(), kCashReceipt,
                  "cash", amount);
}

PaymentResponse cancel_cash_receipt(App& app, const std::string& approval_no,
                                    const std::string& transaction_date, uint32_t amount,
                                    const std::optional<std::string>& reason,
                                    const std::optional<std::string>& purpose,
                                    const std::optional<std::string>& identifier,
                                    const std::optional<std::string>& mode,
                                    const EasyCardClient& agent) {
  // True only if an identifier was given and the mode is not "voluntary". The check below
  // dereferences the optional under this flag alone, so the test for presence has to stay part of
  // it.
  bool sends_identifier = !(mode && *mode == "voluntary") && identifier;
  if (auto fault =
          first_fault({check_approval_no(approval_no), check_transaction_date(transaction_date),
                       sends_identifier ? check_identifier(*identifier) : std::nullopt}))
    return refused(app, *fault, kCashCancel, "cash", amount);
  return exchange(app, agent,
                  build_cash_receipt_cancel(approval_no, transaction_date, amount, reason, purpose,
                                            identifier, mode),
                  payment_timeout(), kCashCancel, "cash", amount);
}

IdentifierResult request_identifier_input(App& app, const std::optional<std::string>& prompt,
                                          std::optional<uint32_t> timeout_sec,
                                          const EasyCardClient& agent) {
  IdentifierResult r;
  // Only a prompt that was given is checked; without one the builder receives nullopt.
  std::optional<std::string> fault = prompt ? check_prompt(*prompt) : std::nullopt;
  if (fault) {
    r.message = *fault;
  } else {
    // The keypad's own wait is timeoutSec; the HTTP wait stays 75 s.
    r = identifier_result(
        agent.easycard_request(build_identifier_request(prompt, timeout_sec), payment_timeout()));
    mask_card_numbers(r);
  }
  // The keyed identifier never reaches the log.
  kicc_log::append_kicc_log(app, "identifier_input", "cash", 0, {{"success", r.success}});
  return r;
}

PaymentResponse resend_last_transaction(App& app, const EasyCardClient& agent) {
  // The request is a fixed text without an amount or method, so the log line gets 0 and "credit".
  return exchange(app, agent, kResendText, kResendTimeout, kResend, "credit", 0);
}

KiccFacts machine_kicc_facts(const App& app) {
  bridge::KiccProcessStatus st = bridge::check_kicc_processes(platform::system_program_control(),
                                                              bridge::kicc_program_folder(app));
  KiccFacts f;
  f.platform_supported = st.platform_supported;
  f.ezcardca_running = st.ezcardca.running;
  f.ezmsr_installed = st.ezmsr.installed;
  f.ezmsr_running = st.ezmsr.running;
  f.ezcomm_installed = st.ezcomm.installed;
  f.ezcomm_running = st.ezcomm.running;
  return f;
}

nlohmann::ordered_json PaymentModuleStatus::to_json() const {
  // ordered_json keeps the keys in the order they are inserted here.
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["easycard_running"] = easycard_running;
  o["card_reader_connected"] = card_reader_connected;
  o["terminal_id"] = terminal_id;
  o["message"] = message;
  return o;
}

// The check goes from cheap to costly and stops at the first problem: the agent's process, then an
// HTTP answer, then the identity text in the page. Stopped helper programs only add a warning to a
// good result.
PaymentModuleStatus check_payment_module(const EasyCardClient& agent,
                                         const std::function<KiccFacts()>& facts) {
  PaymentModuleStatus s;
  KiccFacts f = facts();
  // Where the platform is not supported, the process flags say nothing, so the HTTP request alone
  // decides.
  if (f.platform_supported && !f.ezcardca_running) {
    s.message = "EzCardCA가 실행되지 않았습니다.";
    return s;
  }
  HttpResult r = agent.get_root(kHealthTimeout);
  // Without a response head nothing answered. If the head came but the body failed, the code goes
  // on and reports an unexpected answer instead.
  if (!r.head_received) {
    s.message = describe_transport_error(r.error);
    return s;
  }
  s.easycard_running = true;
  // The HTTP status is not looked at: an error page that contains the identity text passes. The
  // body is decoded by its content type first, so a UTF-16 page can match too.
  if (r.error != HttpError::None ||
      decode_labelled(r.body, r.content_type).text.find(kAgentIdentity) == std::string::npos) {
    s.message = "EasyCardK 응답이 예상과 다릅니다";
    return s;
  }
  s.card_reader_connected = true;
  std::string warnings;
  if (f.platform_supported) {
    // A helper counts only if it is installed but not running. With both stopped the text is
    // "EzMSR 미실행, EzComm 미실행"; the comma is added only when a first warning exists.
    if (f.ezmsr_installed && !f.ezmsr_running) warnings = "EzMSR 미실행";
    if (f.ezcomm_installed && !f.ezcomm_running)
      warnings += std::string(warnings.empty() ? "" : ", ") + "EzComm 미실행";
  }
  s.message = warnings.empty()
                  ? "EasyCardK 정상 동작 중"
                  : "EasyCardK 정상 동작 중 (보조 모듈 경고: " + warnings + " — 결제 요청은 진행)";
  return s;
}

}  // namespace kiosk::payment
