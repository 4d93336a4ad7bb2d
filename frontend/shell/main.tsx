import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

function Boot() {
  return <main className="boot">키오스크를 준비하고 있습니다</main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Boot />
  </StrictMode>,
);
