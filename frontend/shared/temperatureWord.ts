// Whether an option name says hot or iced, as the cart chips and the printouts
// read it. A name with words of both kinds counts as iced.

export type TemperatureWord = "hot" | "iced";

const ICED = ["ice", "iced", "cold", "차가운", "시원한"];
const HOT = ["hot", "뜨거운", "따뜻한"];

export function temperatureWord(name: unknown): TemperatureWord | null {
  const n = typeof name === "string" ? name.trim().toLowerCase() : "";
  if (n === "") return null;
  if (ICED.some((w) => n.includes(w))) return "iced";
  if (HOT.some((w) => n.includes(w))) return "hot";
  return null;
}
