import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { RemoteSupportMount } from "../admin/RemoteSupportMount";
import { startAppIncidentReporter } from "../shared/payment/appIncidentReporter";
import { signOutLeftoverSession, supabase } from "../shell/backendClient";
import { KioskApp } from "./KioskApp";
import { ROOT_ERROR_OPTIONS } from "../shell/recovery/rootErrors";

// The client is created when its module is evaluated; a sign-in session left by
// an earlier run is signed out alongside the rest of start-up.
void signOutLeftoverSession(supabase);

// Payment evidence left by an earlier run goes out as soon as the page is up.
startAppIncidentReporter();

if (navigator.webdriver === true) {
  void Promise.all([
    import("./automationHooks"),
    import("../reconciliation/offlineQueueSync"),
  ]).then(([hooks, orders]) =>
    hooks.installAutomationHooks({ offlineQueue: orders.offlineQueue() }),
  );
}

document.addEventListener("contextmenu", (event) => event.preventDefault());

createRoot(document.getElementById("root")!, ROOT_ERROR_OPTIONS).render(
  <StrictMode>
    <BrowserRouter>
      <KioskApp />
    </BrowserRouter>
    <RemoteSupportMount devEnabled={false} />
  </StrictMode>,
);
