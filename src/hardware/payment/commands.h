/*
 * Declares the payment operations as free functions that take the application, the values of the
 * call and a client for the agent, and return a plain result object. The client defaults to
 * default_client(), so ordinary callers leave it out and tests pass one built on a fake transport.
 * The health check receives its process facts through a function, which lets it run without
 * looking at real processes.
 */
#pragma once

// The card-payment commands. Every outcome of the agent (busy, absent, slow,
// refusing) is a result with success false, never a rejection; each exchange is
// written to the card transaction log before the command answers.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app.h"
#include "hardware/payment/agent_text.h"
#include "hardware/payment/transport.h"

namespace kiosk::payment {

PaymentResponse request_payment(App& app, const PaymentRequest& request,
                                const EasyCardClient& agent = default_client());
PaymentResponse cancel_payment(App& app, const std::string& approval_no,
                               const std::string& transaction_id,
                               const std::string& transaction_date, uint32_t amount,
                               const EasyCardClient& agent = default_client());
PaymentResponse request_simple_payment(App& app, uint32_t amount, const std::string& barcode,
                                       const EasyCardClient& agent = default_client());
PaymentResponse cancel_simple_payment(App& app, const std::string& approval_no,
                                      const std::string& transaction_id,
                                      const std::string& transaction_date, uint32_t amount,
                                      const EasyCardClient& agent = default_client());
PaymentResponse request_cash_receipt(App& app, uint32_t amount, const std::string& purpose,
                                     const EasyCardClient& agent = default_client());
// The identifier is checked only if it is given and mode is not "voluntary".
PaymentResponse cancel_cash_receipt(App& app, const std::string& approval_no,
                                    const std::string& transaction_date, uint32_t amount,
                                    const std::optional<std::string>& reason,
                                    const std::optional<std::string>& purpose,
                                    const std::optional<std::string>& identifier,
                                    const std::optional<std::string>& mode,
                                    const EasyCardClient& agent = default_client());
// A prompt that fails its check comes back as the result's message and nothing is sent.
// timeout_sec goes into the request text and does not change the HTTP wait.
IdentifierResult request_identifier_input(App& app, const std::optional<std::string>& prompt,
                                          std::optional<uint32_t> timeout_sec,
                                          const EasyCardClient& agent = default_client());
PaymentResponse resend_last_transaction(App& app, const EasyCardClient& agent = default_client());

// What the health check needs to know of the agent's programs.
struct KiccFacts {
  // When this is false the health check ignores all the flags below.
  bool platform_supported = true;
  bool ezcardca_running = false;
  // For the two helpers, installed matters as much as running: one that is absent gives no
  // warning, one that is installed but stopped does.
  bool ezmsr_installed = false;
  bool ezmsr_running = false;
  bool ezcomm_installed = false;
  bool ezcomm_running = false;
};

// The machine's own programs, as kicc_check_processes sees them.
KiccFacts machine_kicc_facts(const App& app);

// easycard_running turns true once an HTTP response head arrives, and card_reader_connected only
// after the page also shows the identity text, so the second never holds without the first.
struct PaymentModuleStatus {
  bool easycard_running = false;
  bool card_reader_connected = false;
  std::string terminal_id;
  std::string message;
  nlohmann::ordered_json to_json() const;
};

// Looked up in the decoded page with case respected; a page in lower case does not match.
inline constexpr const char* kAgentIdentity = "Kicc Card Approval Service";

// facts is called once, before the HTTP request, and its answer can end the check without any
// request.
PaymentModuleStatus check_payment_module(const EasyCardClient& agent,
                                         const std::function<KiccFacts()>& facts);

}  // namespace kiosk::payment
