import { isNativeDesktop } from "./bridge";
import { DesktopDevelopmentGate } from "./components/DesktopDevelopmentGate";
import { NativeApp } from "./NativeApp";

export function App() {
  return isNativeDesktop() ? <NativeApp /> : <DesktopDevelopmentGate />;
}
