// The colours of hot and iced, which the checkout is handed for its lines too.

import { detectTemperature } from "../../shared/temperatureWord";

export interface TemperatureColours {
  color: string;
  background: string;
  border: string;
}

export function styleForTemperature(temperature: unknown): TemperatureColours {
  return temperature === "hot"
    ? { color: "#dc2626", background: "#fef2f2", border: "#fecaca" }
    : { color: "#2563eb", background: "#eff6ff", border: "#bfdbfe" };
}

export function temperatureBadgeStyle(name: unknown): TemperatureColours | null {
  const t = detectTemperature(name);
  return t ? styleForTemperature(t) : null;
}
