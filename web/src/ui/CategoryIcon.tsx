import { Braces, Cpu, Film, Image, Music, ScanLine, Star, Type, type LucideIcon, type LucideProps } from "lucide-react";
import type { CategoryKey } from "../model/display";

/** One icon per catalog category, shared by the cards, the inspector and the library. */
export const CATEGORY_ICONS: Readonly<Record<CategoryKey, LucideIcon>> = {
  values: Braces,
  text: Type,
  image: Image,
  video: Film,
  audio: Music,
  model: Cpu,
  dataset: ScanLine,
  other: Star,
};

export function CategoryIcon({ category, ...props }: LucideProps & { category: CategoryKey }) {
  const Icon = CATEGORY_ICONS[category];
  return <Icon {...props} />;
}
