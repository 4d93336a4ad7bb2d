import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { signOutLeftoverSession, supabase } from "./backendClient";
import { KioskApp } from "./KioskApp";

// The client is created when its module is evaluated; a sign-in session left by
// an earlier run is signed out alongside the rest of start-up.
void signOutLeftoverSession(supabase);

document.addEventListener("contextmenu", (event) => event.preventDefault());

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <BrowserRouter>
      <KioskApp />
    </BrowserRouter>
  </StrictMode>,
);
